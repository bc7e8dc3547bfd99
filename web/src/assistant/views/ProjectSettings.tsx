// The settings dialog's Project page: which set this is and where its folder
// is, the buttons to find it again, choose its .als or open the folders, and
// the notes for this project and for every project.
import type { ReactNode } from "react";
import { SettingsFacts } from "../../views/SettingsDialog";
import { openProjectFolder } from "../project";
import { folderFact, projectTexts } from "../projectPage";
import { useSetLocation } from "../useSetLocation";
import { ProjectNotes } from "./ProjectNotes";
import "./ProjectSettings.css";

export function ProjectSettings() {
  const { location, refresh, choose } = useSetLocation();
  const folder = location?.folder ?? "";
  const fact = folderFact(location);
  const folderValue: ReactNode = fact.warn ? <span className="project__warn">{fact.text}</span> : fact.text;
  return (
    <div className="project">
      <SettingsFacts
        facts={[
          ["This set", location !== null && location.name !== "" ? location.name : "–"],
          ["Folder", folderValue],
        ]}
      />
      <div className="project__buttons">
        <button type="button" className="toggle" disabled={location === null} onClick={() => void refresh()}>
          Find again
        </button>
        <button type="button" className="toggle" disabled={location === null} onClick={() => void choose()}>
          Choose the set…
        </button>
        <button type="button" className="toggle" title="Open this set's .vornlabs folder" disabled={folder === ""} onClick={() => void openProjectFolder("project")}>
          Open .vornlabs
        </button>
        <button type="button" className="toggle" title="Open the global VornLabs folder" disabled={location === null} onClick={() => void openProjectFolder("global")}>
          Open global
        </button>
      </div>
      <ProjectNotes label="Notes for this project" scope="project" hint={projectTexts.projectHint} enabled={folder !== ""} folder={folder} />
      <ProjectNotes label="Notes for every project" scope="global" hint={projectTexts.globalHint} enabled={location !== null} folder="" />
      <p className="settings__hint">{projectTexts.closing}</p>
    </div>
  );
}

// The whole section: its lead, then the page.
export function ProjectSection() {
  return (
    <>
      <p className="settings__lead">{projectTexts.lead}</p>
      <ProjectSettings />
    </>
  );
}
