import './index.css';
import { mountApp } from './app/mountApp';
import { mainPages } from './mainPages';

const root = document.getElementById('root');
if (root) mountApp(root, mainPages);
