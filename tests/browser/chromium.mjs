// Debian's chromium through npm's playwright-core, never a downloaded browser,
// started so that it reaches for no network but the stand-in's.
import { chromium } from 'playwright-core';

const flags = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

// A headless chromium with its profile in the folder given; options as
// playwright's, their args added to the flags above.
export function launchChromium(profile, options = {}) {
  return chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    ...options,
    args: [...flags, ...(options.args ?? [])],
  });
}
