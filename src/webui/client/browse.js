// The record table of a "browse" event: striped, sortable, paged, with the
// row actions "Editar" and "Excluir", "Incluir" and "Voltar ao menu" under
// it, and the form that adds or changes a record.
import { el } from './dom.js';
import { openModal, confirmModal } from './modal.js';

const pageSize = 10;

// request: the browse request; answer(object) sends one browse answer. Returns
// the element that shows the table.
export function recordTable(request, answer) {
  const columns = Array.isArray(request.columns) ? request.columns : [];
  const items = Array.isArray(request.items) ? request.items : [];
  const title = request.title || request.alias || '';
  let sortKey = null;
  let sortDown = false;
  let page = 0;
  let answered = false;

  const send = (object) => {
    if (answered) return;
    answered = true;
    root.classList.add('zelvo-answered');
    for (const button of root.querySelectorAll('button')) button.disabled = true;
    answer(object);
  };

  const numeric = (column) => column.type === 'N';
  const head = el('thead');
  const bodyRows = el('tbody');
  const pager = el('div', { class: 'zelvo-pager' });
  const table = el('table', { class: 'zelvo-table zelvo-striped' }, head, bodyRows);

  function sorted() {
    if (sortKey === null) return items;
    const column = columns.find((c) => c.property === sortKey);
    const copy = items.slice();
    copy.sort((a, b) => {
      const x = a[sortKey];
      const y = b[sortKey];
      const order = numeric(column) ? Number(x) - Number(y) : String(x ?? '').localeCompare(String(y ?? ''), 'pt-BR');
      return sortDown ? -order : order;
    });
    return copy;
  }

  function drawHead() {
    head.replaceChildren(el('tr', {},
      columns.map((column) => {
        const mark = sortKey === column.property ? (sortDown ? ' ▼' : ' ▲') : '';
        return el('th', {
          class: numeric(column) ? 'zelvo-num zelvo-sortable' : 'zelvo-sortable',
          'data-property': column.property,
          onclick: () => {
            if (sortKey === column.property) sortDown = !sortDown;
            else { sortKey = column.property; sortDown = false; }
            drawHead();
            drawRows();
          },
        }, (column.label || column.property) + mark);
      }),
      el('th', { class: 'zelvo-actions-head' }, 'Ações')));
  }

  function drawRows() {
    const rows = sorted();
    const pages = Math.max(1, Math.ceil(rows.length / pageSize));
    page = Math.min(page, pages - 1);
    const shown = rows.slice(page * pageSize, (page + 1) * pageSize);
    if (shown.length === 0) {
      bodyRows.replaceChildren(el('tr', {}, el('td', { class: 'zelvo-empty', colspan: columns.length + 1 },
        'Nenhum registro encontrado')));
    } else {
      bodyRows.replaceChildren(...shown.map((item) => el('tr', { 'data-recno': item.recno },
        columns.map((column) => el('td', { class: numeric(column) ? 'zelvo-num' : '' },
          item[column.property] ?? '')),
        el('td', { class: 'zelvo-row-actions' },
          el('button', { type: 'button', class: 'zelvo-link', onclick: () => editForm(item) }, 'Editar'),
          el('button', { type: 'button', class: 'zelvo-link zelvo-danger', onclick: () => remove(item) }, 'Excluir')))));
    }
    pager.replaceChildren(
      el('button', { type: 'button', class: 'zelvo-button zelvo-button-secondary', disabled: page === 0 || answered,
        onclick: () => { page -= 1; drawRows(); } }, 'Anterior'),
      el('span', { class: 'zelvo-page-count' }, `Página ${page + 1} de ${pages}`),
      el('button', { type: 'button', class: 'zelvo-button zelvo-button-secondary',
        disabled: page >= pages - 1 || answered, onclick: () => { page += 1; drawRows(); } }, 'Próxima'));
  }

  function editForm(item) {
    const fresh = item === null;
    const fields = columns.map((column) => {
      const size = Number(column.size) || 0;
      let value = fresh ? (numeric(column) ? 0 : '') : item[column.property];
      if (value === undefined || value === null) value = '';
      const input = el('input', {
        type: numeric(column) ? 'number' : 'text',
        step: numeric(column) ? 'any' : undefined,
        maxlength: column.type === 'C' && size > 0 ? size : undefined,
        name: column.property,
        id: 'field-' + column.property,
        value: String(value),
      });
      const wrapper = el('div', { class: size > 20 ? 'zelvo-field zelvo-col-12' : 'zelvo-field zelvo-col-6' },
        el('label', { for: 'field-' + column.property }, column.label || column.property), input);
      return { column, input, wrapper };
    });
    openModal({
      title: (fresh ? 'Incluir — ' : 'Alterar — ') + title,
      size: 'lg',
      className: 'zelvo-record-form',
      body: el('form', { class: 'zelvo-grid', onsubmit: (event) => event.preventDefault() },
        fields.map((f) => f.wrapper)),
      actions: [
        { label: 'Cancelar', kind: 'secondary', onClick: (close) => close() },
        {
          label: 'Salvar', kind: 'primary', onClick: (close) => {
            const data = {};
            for (const f of fields) data[f.column.property] = String(f.input.value);
            close();
            send({ action: 'save', recno: fresh ? 0 : item.recno, data });
          },
        },
      ],
    });
  }

  function remove(item) {
    confirmModal('Excluir', 'Confirma a exclusão do registro?', (yes) => {
      if (yes) send({ action: 'delete', recno: item.recno });
    });
  }

  const root = el('section', { class: 'zelvo-browse' },
    el('div', { class: 'zelvo-table-wrap' }, table),
    pager,
    el('div', { class: 'zelvo-browse-actions' },
      el('button', { type: 'button', class: 'zelvo-button zelvo-button-primary', onclick: () => editForm(null) },
        'Incluir'),
      el('button', { type: 'button', class: 'zelvo-button zelvo-button-secondary',
        onclick: () => send({ action: 'close' }) }, 'Voltar ao menu')));
  drawHead();
  drawRows();
  return root;
}
