// The page's root component. The workspace views arrive with the page shell.
export function App() {
  return (
    <main className="app">
      <h1 className="app__title">Orvelline</h1>
    </main>
  );
}
