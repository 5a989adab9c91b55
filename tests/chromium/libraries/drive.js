// Plays a user on a form page that a library renders: fills the name and
// e-mail fields one character at a time (as typing sets the value and fires
// input), ticks the checkbox, and submits, first with the form invalid.
// What the page shows after each step goes out as a bridge message, so that
// pellucid-host and Chromium can be compared; the page's own submit handler
// saves through the page kit. After each step the driver waits until the
// page has settled (20 ms without a change of the document), so that every
// library has rendered, however busy the machine. The form is looked for in
// `root`: the document, or the shadow root of the element that renders it.
window.driveForm = async function driveForm(root = document) {
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  let changed = true;
  new MutationObserver(() => {
    changed = true;
  }).observe(root === document ? document.body : root, { childList: true, subtree: true, characterData: true, attributes: true });
  const settle = async () => {
    do {
      changed = false;
      await sleep(20);
    } while (changed);
  };
  const byId = (id) => root.querySelector('#' + id);
  const note = (propName, value) => cef_notify_on_property_change({ propName, value });
  const type = async (field, text) => {
    // The value as the browser sets it, past any wrapper a library put on
    // the element's own `value`.
    const setValue = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value').set;
    for (const character of text) {
      setValue.call(field, field.value + character);
      field.dispatchEvent(new InputEvent('input', { bubbles: true, data: character, inputType: 'insertText' }));
      await settle();
      note('preview', byId('preview').textContent);
    }
  };
  root.addEventListener('invalid', (event) => note('invalid', event.target.name + ': ' + event.target.validationMessage), true);
  await settle();
  const form = byId('form');
  note('fields', Array.from(form.elements, (element) => element.name || element.id).join(','));
  cef_notify_is_ready();
  byId('save').click();
  await type(byId('name'), 'Ada');
  await type(byId('email'), 'ada');
  byId('save').click();
  await type(byId('email'), '@b.c');
  byId('news').click();
  await settle();
  note('preview', byId('preview').textContent);
  byId('save').click();
  await settle();
  cef_execute_command('done');
};

// What every page's submit handler does: saves through the page kit. The
// answer is left alone (the host answers nothing here; the mock refuses).
window.saveForm = function saveForm(state) {
  cef_execute_command('submit ' + JSON.stringify(state));
  PellucidBridge.query('save:' + JSON.stringify(state)).catch(() => {});
};

window.previewText = (name, news) => (name ? `Hello ${name}${news ? ' (news)' : ''}` : 'Hello');
