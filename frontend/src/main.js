// Entry point: the style sheet and the start-up sequence.
import './style.css';
import { boot } from './shell.js';

boot();
