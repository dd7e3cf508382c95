// Drives the daemon's page in headless Chromium: loads it with the key,
// reads the values it shows, moves a colour slider, applies the colour form
// and saves a screenshot. Prints one JSON line with what it saw.
// Usage: node browser_check.js <key> <screenshot.png>
'use strict';
const { chromium } = require('playwright-core');

async function main() {
  const [key, shot] = process.argv.slice(2);
  const out = {};
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking'],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1100, height: 900 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto('http://127.0.0.1:8888/main?key=' + encodeURIComponent(key));
    await page.waitForFunction(() => document.getElementById('sliderBrightR').value !== '');
    out.chipset = await page.textContent('#chipset');
    out.version = await page.textContent('#zelkgui_version');
    out.colors = await page.evaluate(() =>
      ['sliderBrightR', 'sliderBrightG', 'sliderBrightB', 'sliderGammaR']
        .map((id) => document.getElementById(id).value));
    out.hiddenKey = await page.inputValue('#key2');
    out.sliderBuilt = await page.evaluate(() =>
      document.getElementById('sliderBrightB_slider').classList.contains('ui-slider'));

    await page.click('a[href="#color_correction"]');
    const handle = page.locator('#sliderBrightB_slider .ui-slider-handle');
    await handle.focus();
    for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowRight');
    out.movedTo = await page.inputValue('#sliderBrightB');
    await page.screenshot({ path: shot, fullPage: true });

    await Promise.all([page.waitForNavigation(), page.click('#color_correction_apply')]);
    out.resultUrl = page.url();
    out.result = await page.textContent('#result_text');
    await Promise.all([page.waitForNavigation(), page.click('#return_button')]);
    await page.waitForFunction(() => document.getElementById('sliderBrightR').value !== '');
    out.returnUrl = page.url();
    out.activeTab = await page.evaluate(() => $('#general_tabs').tabs('option', 'active'));
    out.shownAfter = await page.inputValue('#sliderBrightB');
    out.errors = errors;
  } finally {
    await browser.close();
  }
  console.log(JSON.stringify(out));
}

main().catch((e) => {
  console.log(JSON.stringify({ failure: String(e) }));
  process.exit(1);
});
