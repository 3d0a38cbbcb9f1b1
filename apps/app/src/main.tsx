import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';

// A minimal first render; the routed application replaces it.
function App() {
  return (
    <main data-testid="app-root" className="flex min-h-screen items-center justify-center">
      <h1 className="text-2xl font-semibold">Quorvanel</h1>
    </main>
  );
}

const root = document.getElementById('root');
if (root) createRoot(root).render(<StrictMode><App /></StrictMode>);
