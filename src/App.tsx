export function App() {
  return <main className="popover">Zuna Timer</main>;
}
