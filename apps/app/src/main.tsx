import './index.css';
// First: it starts the database work before the rest of the page's code is evaluated.
import { earlyStart } from './app/earlyStart';
import { mountApp } from './app/mountApp';
import { markStart } from './app/startMarks';
import { mainPages } from './mainPages';
import { windowPages } from './windowPages';

const root = document.getElementById('root');
if (root) mountApp(root, mainPages, windowPages, earlyStart);
markStart('evaluated');
