import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { detectPlatform, installContextMenuRule, installHiddenMark } from './platform';
import './styles/index.css';

document.documentElement.dataset.platform = detectPlatform(window.location.search, navigator.userAgent);
installContextMenuRule(document);
installHiddenMark(document);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
