// The page that stands in until the interface's own build is present: it shows which window it
// runs in and the version the shell reports, through the same bridge as the real interface.
const root = document.getElementById('root');

function line(text, id) {
  const p = document.createElement('p');
  if (id) p.id = id;
  p.textContent = text;
  root.appendChild(p);
  return p;
}

const title = document.createElement('h1');
title.textContent = 'Norva';
root.appendChild(title);

const bridge = window.__NORVA__;
if (!bridge) {
  line('Norva is not running inside its desktop app.', 'status');
} else {
  line(`Window: ${bridge.label}`, 'label');
  const version = line('Version: …', 'version');
  bridge.invoke('plugin:app|version').then(
    (v) => { version.textContent = `Version: ${v}`; },
    (e) => { version.textContent = `Version unavailable: ${e}`; },
  );
  const link = line('', 'deep-link');
  bridge.listen('deep-link://import', (code) => { link.textContent = `Import code received: ${code}`; });
  document.documentElement.dataset.ready = 'true';
}
