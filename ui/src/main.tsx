import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App, beginFirstScreen } from './App';
import { readStartParams } from './frame/startParams';
import { initBridge } from './shell/bridge';
import './ui/tokens.css';
import './styles.css';

async function boot() {
  try {
    await initBridge();
  } catch (e) {
    // A broken test fixture must not keep the window blank.
    console.error(e);
  }
  const root = document.getElementById('root');
  if (!root) return;
  const start = readStartParams(window.location.search);
  beginFirstScreen(start);
  createRoot(root).render(
    <StrictMode>
      <App start={start} />
    </StrictMode>,
  );
}

void boot();
