// Modal windows: a title, a body, actions at the foot, no close cross. Each
// one closes only through its own actions.
import { el } from './dom.js';

// actions: [{label, kind: 'primary' | 'secondary', onClick}]; size: 'sm',
// 'md' or 'lg'. Returns {element, close}.
export function openModal({ title, body, actions = [], size = 'md', className = '' }) {
  const host = document.getElementById('modals');
  const footer = el('div', { class: 'zelvo-modal-foot' });
  const box = el('div', { class: `zelvo-modal zelvo-modal-${size} ${className}`.trim(), role: 'dialog',
    'aria-modal': 'true', 'aria-label': title },
  el('h2', { class: 'zelvo-modal-title' }, title),
  el('div', { class: 'zelvo-modal-body' }, body),
  footer);
  const overlay = el('div', { class: 'zelvo-overlay' }, box);
  let closed = false;
  const close = () => {
    if (closed) return;
    closed = true;
    overlay.remove();
  };
  for (const action of actions) {
    footer.append(el('button', {
      type: 'button',
      class: `zelvo-button zelvo-button-${action.kind || 'secondary'}`,
      onclick: () => action.onClick(close),
    }, action.label));
  }
  host.append(overlay);
  const first = box.querySelector('input, button.zelvo-button-primary, button');
  if (first) first.focus();
  return { element: box, close };
}

// A message with one "OK".
export function alertModal(title, text, onDone) {
  openModal({
    title, size: 'sm', className: 'zelvo-alert',
    body: el('p', { class: 'zelvo-message' }, text),
    actions: [{ label: 'OK', kind: 'primary', onClick: (close) => { close(); onDone(); } }],
  });
}

// A question answered "Sim" (onAnswer(true)) or "Não" (onAnswer(false)).
export function confirmModal(title, text, onAnswer) {
  openModal({
    title, size: 'sm', className: 'zelvo-confirm',
    body: el('p', { class: 'zelvo-message' }, text),
    actions: [
      { label: 'Não', kind: 'secondary', onClick: (close) => { close(); onAnswer(false); } },
      { label: 'Sim', kind: 'primary', onClick: (close) => { close(); onAnswer(true); } },
    ],
  });
}
