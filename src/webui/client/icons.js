// Inline SVG icons, and the icon of a menu caption.

const paths = {
  check: '<path d="M5 12l5 5 9-10"/>',
  cross: '<path d="M6 6l12 12M18 6L6 18"/>',
  notch: '<path d="M12 3a9 9 0 1 0 9 9"/>',
  caret: '<path d="M9 6l6 6-6 6"/>',
  chevron: '<path d="M10 7l5 5-5 5"/>',
  report: '<path d="M7 3h7l4 4v14H7z"/><path d="M10 12h6M10 16h6"/>',
  building: '<path d="M5 21V5l7-2v18M12 8h7v13M8 8h1M8 12h1M8 16h1M15 12h1M15 16h1"/>',
  user: '<circle cx="12" cy="8" r="4"/><path d="M4 21c1-4 4-6 8-6s7 2 8 6"/>',
  money: '<rect x="3" y="6" width="18" height="12" rx="2"/><circle cx="12" cy="12" r="3"/>',
  invoice: '<path d="M6 3h12v18l-3-2-3 2-3-2-3 2z"/><path d="M9 8h6M9 12h6"/>',
  calendar: '<rect x="4" y="5" width="16" height="16" rx="2"/><path d="M4 10h16M9 3v4M15 3v4"/>',
  mail: '<rect x="3" y="5" width="18" height="14" rx="2"/><path d="M3 7l9 6 9-6"/>',
  lock: '<rect x="5" y="11" width="14" height="10" rx="2"/><path d="M8 11V8a4 4 0 0 1 8 0v3"/>',
  back: '<path d="M19 12H5M11 6l-6 6 6 6"/>',
  exit: '<path d="M10 4H5v16h5M14 8l4 4-4 4M18 12H9"/>',
};

export function icon(name, extraClass = '') {
  const span = document.createElement('span');
  span.className = ('zelvo-icon ' + extraClass).trim();
  span.innerHTML = '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" ' +
    'stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">' + (paths[name] || paths.caret) + '</svg>';
  return span;
}

// Common Portuguese menu captions, tried in order; the first match chooses.
const menuIcons = [
  [/relat[oó]rio/i, 'report'],
  [/unidade|im[oó]ve|propriedade/i, 'building'],
  [/pessoa|usu[aá]rio|cliente|funcion[aá]rio|cadastro/i, 'user'],
  [/despesa|financ|conta|pagar|receber|caixa/i, 'money'],
  [/fatura|faturamento|nota fiscal|boleto|cobran[cç]a/i, 'invoice'],
  [/fechamento|mensal|m[eê]s/i, 'calendar'],
  [/e-?mail|mensage|correio/i, 'mail'],
  [/senha/i, 'lock'],
  [/voltar|retornar/i, 'back'],
  [/sair|fechar|encerrar/i, 'exit'],
];

export function menuIcon(caption) {
  for (const [pattern, name] of menuIcons) if (pattern.test(caption)) return name;
  return 'caret';
}
