import './index.css';
import { mountApp } from './app/mountApp';

const root = document.getElementById('root');
if (root) mountApp(root);
