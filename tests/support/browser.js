'use strict';
// Launches Debian's Chromium for page tests; never downloads a browser.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const CHROMIUM = process.env.PALAVERIUM_CHROMIUM || '/usr/bin/chromium';

const BASE_ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--autoplay-policy=no-user-gesture-required',
];

// fakeMedia: fake camera and microphone, no prompts; fps keeps the CPU free on two cores.
// audioFile: a WAV the fake microphone plays in a loop.
// audible: keep playback on (Playwright mutes headless browsers by default).
// grantMedia: false leaves the fake devices in place but refuses pages their use.
async function launchChromium({ fakeMedia = true, fps = 5, audioFile = null, audible = false,
                                grantMedia = true, extraArgs = [], env = undefined } = {}) {
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'pv-chromium-'));
  const args = [...BASE_ARGS];
  if (fakeMedia) {
    args.push(`--use-fake-device-for-media-stream=fps=${fps}`);
    if (grantMedia) args.push('--use-fake-ui-for-media-stream');
  }
  if (audioFile) args.push(`--use-file-for-fake-audio-capture=${audioFile}`);
  args.push(...extraArgs);
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: CHROMIUM,
    headless: true,
    args,
    env: env ? { ...process.env, ...env } : undefined,
    ignoreDefaultArgs: audible ? ['--mute-audio'] : [],
  });
  const close = async () => {
    await context.close().catch(() => {});
    fs.rmSync(userDataDir, { recursive: true, force: true });
  };
  return { context, close };
}

module.exports = { launchChromium, CHROMIUM };
