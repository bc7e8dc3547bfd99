// The note a saved debug report leaves under the header: the files saved,
// the folder and a button that opens it.
import { openFolder } from "../backend/backend";
import { useDebugReport } from "../state/debugReport";

export function DebugNote() {
  const { note } = useDebugReport();
  if (note === null) return null;
  return (
    <div className="debug-note" role="status">
      {note.text}
      {note.dir !== "" && (
        <>
          {" "}
          <span className="debug-note__dir">{note.dir}</span>{" "}
          <button type="button" onClick={() => openFolder(note.dir)}>
            Open folder
          </button>
        </>
      )}
    </div>
  );
}
