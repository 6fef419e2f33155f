// The chat in the real window with the real stand-in brain server: a scripted
// answer streams its brief and details into the conversation, names a table and
// a picture it made under the home, and both open in the file viewer, read
// through the real `norvafile` scheme.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { crc32, deflateSync } from 'node:zlib';
import assert from 'node:assert/strict';

const ESCAPE = '\uE00C';

/** A PNG of `width` x `height` red pixels: its natural size shows the real file was decoded. */
function png(width, height) {
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, 'latin1');
    data.copy(out, 8);
    out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8-bit RGB
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(width * 3, Buffer.from([220, 40, 40]))]);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(Array(height).fill(row)))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/** Queues one more scripted run: the stand-in takes them in order, one per send. */
export function addScriptedRun(hooksFile, run) {
  const hooks = existsSync(hooksFile) ? JSON.parse(readFileSync(hooksFile, 'utf8')) : {};
  hooks['@bots_run'] = [...(hooks['@bots_run'] || []), run];
  writeFileSync(hooksFile, JSON.stringify(hooks));
}

/** Helpers for the open bot's chat in the main window. */
export function chatHelpers(driver) {
  const q = (js, args = []) => driver.execute(`return (() => { ${js} })(...arguments);`, args);
  // React reads a typed value through the element's own setter and an input event. The text
  // goes in again while the box does not hold it (a box drawn afresh starts empty), and only an
  // enabled Send is pressed: a press on a disabled one would send nothing and pass.
  const send = async (text, waitFor) => {
    await waitFor('the send button', () =>
      q(`const box = document.querySelector('#composer-text');
         if (!box || box.disabled) return false;
         if (box.value !== arguments[0]) {
           Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(box, arguments[0]);
           box.dispatchEvent(new Event('input', { bubbles: true }));
           return false;
         }
         const b = [...document.querySelectorAll('.composer-tools button')].find((e) => e.textContent.trim() === 'Send' && !e.disabled);
         if (!b) return false;
         b.click();
         return true;`, [text]), 60000);
  };
  return { q, send };
}

export async function chatChecks({ test, driver, waitFor, home, hooksFile, artifacts }) {
  const { q, send } = chatHelpers(driver);
  const out = path.join(home, 'out');
  mkdirSync(out, { recursive: true });
  writeFileSync(path.join(out, 'sales.csv'), 'region;units;price\nNorth;12;3.5\nSouth;"7;8";4\n');
  writeFileSync(path.join(out, 'chart.png'), png(3, 2));

  const brief = 'Made the sales table and a chart.';
  const details = 'Counted the units by region. The table is at ~/out/sales.csv and the chart at ~/out/chart.png.';

  await test('a scripted answer streams its brief and details, then names its files under the message', async () => {
    // The full style shows the details as they are written.
    await q(`localStorage.setItem('norva.replyStyle', 'full'); window.dispatchEvent(new StorageEvent('storage')); return true;`);
    addScriptedRun(hooksFile, {
      events: [
        { type: 'text', data: { delta: `${brief}\n\n[[details]]\n\n` }, delay_ms: 100 },
        { type: 'text', data: { delta: details }, delay_ms: 300 },
        // Long enough to see the stream before the stored answer replaces it.
        { type: 'end', delay_ms: 3000 },
      ],
      messages: [{ text: details, data: { brief } }],
    });
    await send('make me the sales table', waitFor);
    // The answer as it streams: brief and details apart, no marker, no files yet.
    const bodyOf = (which) => q(`const m = [...document.querySelectorAll(${JSON.stringify(which)})].pop();
      const d = m && m.querySelector('.msg-body .msg-details');
      return d && d.textContent.includes('~/out/sales.csv')
        ? { body: m.querySelector('.msg-body').textContent, details: d.textContent, files: !!m.querySelector('.files') } : null;`);
    const streamed = await waitFor('the streamed brief and details', () => bodyOf('.msg-bot[data-streaming]'));
    assert.ok(streamed.body.startsWith(brief), streamed.body);
    assert.equal(streamed.details.trim(), details);
    assert.ok(!streamed.body.includes('[['), 'the marker was drawn');
    assert.equal(streamed.files, false);
    // The stored answer keeps both; its files are listed, the picture drawn from the disk.
    const stored = await waitFor('the stored answer', () => bodyOf('.msg-bot:not([data-streaming])'), 20000);
    assert.ok(stored.body.startsWith(brief) && !stored.body.includes('[['), stored.body);
    await waitFor('the files under the answer', () =>
      q(`const img = document.querySelector('.files .file-image img');
         return !!img && img.complete && img.naturalWidth === 3 &&
           [...document.querySelectorAll('.files .file-row .file-name')].some((e) => e.textContent === 'sales.csv');`));
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(path.join(artifacts, 'desktop-chat.png'), Buffer.from(await driver.screenshot(), 'base64'));
  });

  await test('the viewer reads the table and draws the picture through the file scheme', async () => {
    // In the middle of the conversation, clear of the message box and the live line.
    const fileButton = (js) => driver.execute(`const e = ${js}; if (e) e.scrollIntoView({ block: 'center' }); return e || null;`);
    await driver.click(await fileButton(`[...document.querySelectorAll('.files .file-row')].find((e) => e.textContent.includes('sales.csv'))`));
    const table = await waitFor('the table in the viewer', () =>
      q(`const v = document.querySelector('[role="dialog"][aria-label="Preview of sales.csv"]');
         const rows = v ? [...v.querySelectorAll('.viewer-table tr')] : [];
         return rows.length === 3 ? rows.map((r) => [...r.children].slice(1).map((c) => c.textContent)) : null;`));
    assert.deepEqual(table, [['region', 'units', 'price'], ['North', '12', '3.5'], ['South', '7;8', '4']]);
    await driver.typeKeys([ESCAPE]);
    await waitFor('the viewer closed', () => q(`return !document.querySelector('.viewer');`));

    await driver.click(await fileButton(`document.querySelector('.files .file-image')`));
    const image = await waitFor('the picture in the viewer', () =>
      q(`const img = document.querySelector('[role="dialog"][aria-label="Preview of chart.png"] img.viewer-image');
         return img && img.complete && img.naturalWidth > 0 ? { w: img.naturalWidth, h: img.naturalHeight, src: img.getAttribute('src') } : null;`));
    assert.deepEqual({ w: image.w, h: image.h }, { w: 3, h: 2 });
    assert.equal(image.src, 'norvafile://localhost' + path.join(out, 'chart.png').split('/').map(encodeURIComponent).join('/'));
    await driver.typeKeys([ESCAPE]);
    await waitFor('the viewer closed', () => q(`return !document.querySelector('.viewer');`));
  });
}
