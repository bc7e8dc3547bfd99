// Loads the page's assistant modules (TypeScript) into Node through Vite's
// own module loader, for the checks and benchmarks that run them outside the
// page.
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../web");
const { createServer } = createRequire(path.join(web, "package.json"))("vite");

// Calls use(load) with load(name) giving the module web/src/assistant/<name>.ts,
// then closes the loader.
export async function withMixModules(use) {
  const server = await createServer({
    root: web,
    configFile: false,
    logLevel: "error",
    appType: "custom",
    server: { middlewareMode: true, hmr: false, watch: null },
    optimizeDeps: { noDiscovery: true, include: [] },
  });
  try {
    return await use((name) => server.ssrLoadModule(`/src/assistant/${name}.ts`));
  } finally {
    await server.close();
  }
}
