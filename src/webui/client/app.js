// The page: opens the session's event stream, shows each event and posts
// each answer to "/reply". The session id is drawn here and never reused:
// reloading the page starts a new run.
import { el } from './dom.js';
import { icon, menuIcon } from './icons.js';
import { openModal, alertModal, confirmModal } from './modal.js';
import { recordTable } from './browse.js';

const token = new URLSearchParams(location.search).get('t') || '';
const session = Array.from(crypto.getRandomValues(new Uint8Array(16)),
  (byte) => byte.toString(36).padStart(2, '0')).join('');
const query = `s=${encodeURIComponent(session)}&t=${encodeURIComponent(token)}`;

const titleNode = document.getElementById('page-title');
const subtitleNode = document.getElementById('page-subtitle');
const statusNode = document.getElementById('status');
const bodyNode = document.getElementById('page-body');
const logNode = document.getElementById('log');
const logToggle = document.getElementById('log-toggle');

let finished = false;
// The description of the error that ended the run, once one came.
let failure = null;
let lines = 0;

function setStatus(text) {
  const kind = text === 'finalizado' ? 'done' : text === 'erro' ? 'error' : 'busy';
  statusNode.className = `zelvo-tag zelvo-tag-${kind}`;
  statusNode.replaceChildren(icon(kind === 'done' ? 'check' : kind === 'error' ? 'cross' : 'notch', 'zelvo-tag-icon'),
    el('span', { class: 'zelvo-tag-text' }, text));
}

function log(text) {
  logNode.append(text + '\n');
  lines += 1;
  logToggle.textContent = `Log técnico (${lines} ${lines === 1 ? 'linha' : 'linhas'})`;
}

logToggle.addEventListener('click', () => {
  logNode.hidden = !logNode.hidden;
  logToggle.setAttribute('aria-expanded', String(!logNode.hidden));
});

function reply(id, result) {
  fetch(`reply?${query}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ id, result }),
  }).catch(() => {});
}

function showMenu(event) {
  const question = event.data || {};
  const items = Array.isArray(question.items) ? question.items : [];
  subtitleNode.textContent = 'Selecione uma opção no menu';
  const done = (close, choice) => {
    close();
    subtitleNode.textContent = '';
    reply(event.id, String(choice));
  };
  let modal;
  const list = el('div', { class: 'zelvo-menu' }, items.map((caption, i) => el('button', {
    type: 'button', class: 'zelvo-menu-item', onclick: () => done(modal.close, i + 1),
  }, icon(menuIcon(caption)), el('span', { class: 'zelvo-menu-caption' }, caption), icon('chevron', 'zelvo-chevron'))));
  modal = openModal({
    title: question.title || 'Menu', size: 'sm', className: 'zelvo-menu-modal', body: list,
    actions: [{ label: 'Fechar', kind: 'secondary', onClick: (close) => done(close, 0) }],
  });
}

function showInput(event) {
  const question = event.data || {};
  const input = el('input', { id: 'input-value', type: question.pw ? 'password' : 'text', value: question.def ?? '' });
  const ok = (close) => { close(); reply(event.id, input.value); };
  const modal = openModal({
    title: question.prompt || 'Informe um valor', size: 'sm', className: 'zelvo-input-modal',
    body: el('div', { class: 'zelvo-field' }, el('label', { for: 'input-value' }, 'Valor'), input),
    actions: [
      { label: 'Cancelar', kind: 'secondary', onClick: (close) => { close(); reply(event.id, ''); } },
      { label: 'OK', kind: 'primary', onClick: ok },
    ],
  });
  input.addEventListener('keydown', (key) => { if (key.key === 'Enter') ok(modal.close); });
  input.focus();
  input.select();
}

function showDialogBox(event) {
  const title = event.title || 'Atenção';
  const text = event.text || '';
  if (event.kind === 'yesno') confirmModal(title, text, (yes) => reply(event.id, yes ? 'yes' : 'no'));
  else alertModal(title, text, () => reply(event.id, 'ok'));
}

function showBrowse(event) {
  // A request that could not be written reaches the page empty: nothing to show.
  if (!event.data) {
    reply(event.id, JSON.stringify({ action: 'close' }));
    return;
  }
  titleNode.textContent = event.data.title || event.data.alias || 'Zelvo Web';
  document.title = titleNode.textContent;
  bodyNode.replaceChildren(recordTable(event.data, (answer) => reply(event.id, JSON.stringify(answer))));
}

function showMsDialog(event) {
  const question = event.data || {};
  const values = {};
  const rows = Array.isArray(question.rows) ? question.rows : [];
  for (const row of rows) {
    for (const control of row) if (control.kind === 'get' && control.name) values[control.name] = control.value ?? '';
  }
  const body = el('div', { class: 'zelvo-dlg' }, rows.map((row) => el('div', { class: 'zelvo-dlg-row' },
    row.map((control) => {
      if (control.kind === 'say') return el('span', { class: 'zelvo-dlg-say' }, control.text ?? '');
      const input = el('input', { type: 'text', class: 'zelvo-dlg-get', name: control.name || undefined,
        'aria-label': control.name || 'campo', value: control.name ? values[control.name] : (control.value ?? ''),
        maxlength: undefined });
      if (control.width) input.style.width = `${Math.max(4, Number(control.width) / 4)}em`;
      input.addEventListener('input', () => { if (control.name) values[control.name] = input.value; });
      return input;
    }))));
  const buttons = Array.isArray(question.buttons) ? question.buttons : [];
  const answer = (close, action, index) => {
    close();
    reply(event.id, JSON.stringify({ action, index, data: { ...values } }));
  };
  openModal({
    title: question.title || 'Diálogo', size: 'md', className: 'zelvo-msdialog', body,
    actions: [
      { label: 'Fechar', kind: 'secondary', onClick: (close) => answer(close, 'close', -1) },
      ...buttons.map((button) => ({
        label: button.text || 'Ok', kind: button.index === 0 ? 'primary' : 'secondary',
        onClick: (close) => answer(close, 'button', button.index),
      })),
    ],
  });
}

// The run's end: a failed run shows its error where the page's body was,
// and keeps the status "erro".
function finish() {
  finished = true;
  const again = el('button', { type: 'button', class: 'zelvo-button zelvo-button-primary',
    onclick: () => location.reload() }, 'Executar novamente');
  if (failure === null) {
    setStatus('finalizado');
    bodyNode.replaceChildren(el('div', { class: 'zelvo-finished' }, again));
    return;
  }
  setStatus('erro');
  bodyNode.replaceChildren(el('div', { class: 'zelvo-finished zelvo-failed', role: 'alert' },
    el('h2', { class: 'zelvo-failed-title' }, icon('cross'), el('span', {}, 'A execução falhou')),
    el('p', { class: 'zelvo-failed-text' }, failure),
    again));
}

const handlers = {
  output: (event) => { setStatus('executando'); log(event.text ?? ''); },
  dialog: showDialogBox,
  menu: showMenu,
  input: showInput,
  browse: showBrowse,
  msdialog: showMsDialog,
  error: (event) => {
    setStatus('erro');
    log('ERRO: ' + (event.text ?? ''));
    if (!finished) failure = event.text ?? '';
  },
  done: finish,
  reload: () => location.reload(),
};

setStatus('conectando');
const stream = new EventSource(`events?${query}`);
stream.onmessage = (message) => {
  let event;
  try {
    event = JSON.parse(message.data);
  } catch {
    return;
  }
  const handler = handlers[event.type];
  if (handler) handler(event);
};
stream.onerror = () => {
  stream.close();
  if (!finished) setStatus('desconectado');
};
