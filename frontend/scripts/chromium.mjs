// Headless Chromium as the screenshot script and the page benchmarks use it: the system's
// browser with a fresh profile, at the window's size, with nothing that reaches the network.
import { chromium } from 'playwright-core';

export function launchChromium(profileDir) {
  return chromium.launchPersistentContext(profileDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1360, height: 860 },
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
}
