// Drives the web client in Debian's headless chromium through playwright-core
// (system browser, nothing downloaded): one browser for every scenario, each
// in a fresh context. Usage:
//   node browser.mjs <plan.json> <artifacts folder>
// where the plan lists {scenario, url, source}. Prints one JSON object: per
// scenario, what its page showed; screenshots go to the artifacts folder.
import { chromium } from 'playwright-core';
import fs from 'node:fs';
import path from 'node:path';

const [planFile, artifacts] = process.argv.slice(2);
const plan = JSON.parse(fs.readFileSync(planFile, 'utf8'));
fs.mkdirSync(artifacts, { recursive: true });

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
// The scenario being driven: its name, page address, source and findings.
let scenario, url, source, page, seen;

async function shot(name) {
  await page.screenshot({ path: path.join(artifacts, `${scenario}-${name}.png`) });
}
const status = () => page.locator('#status .zelvo-tag-text').textContent();
const modal = (title) => page.locator('.zelvo-modal', { has: page.locator('.zelvo-modal-title', { hasText: title }) });
async function waitStatus(text) {
  await page.waitForFunction((t) => document.querySelector('#status .zelvo-tag-text')?.textContent === t, text);
}
async function logLines() {
  return (await page.locator('#log').textContent()).split('\n').filter((line) => line !== '');
}

async function screens() {
  await page.goto(url);
  seen.title = await page.title();
  const prompt = modal('Qual o seu nome?');
  await prompt.waitFor();
  seen.promptLabel = await prompt.locator('label').textContent();
  await prompt.locator('input').fill('Maria');
  await shot('1-prompt');
  await prompt.getByRole('button', { name: 'OK' }).click();

  const menu = modal('Menu principal');
  await menu.waitFor();
  seen.subtitleWithMenu = await page.locator('#page-subtitle').textContent();
  seen.menuItems = await menu.locator('.zelvo-menu-caption').allTextContents();
  seen.menuActions = await menu.locator('.zelvo-modal-foot button').allTextContents();
  await shot('2-menu');
  await menu.getByRole('button', { name: 'Usuários' }).click();

  const info = modal('Aviso');
  await info.waitFor();
  seen.infoText = await info.locator('.zelvo-message').textContent();
  await shot('3-message');
  await info.getByRole('button', { name: 'OK' }).click();

  const question = modal('Pergunta');
  await question.waitFor();
  seen.questionText = await question.locator('.zelvo-message').textContent();
  await shot('4-yesno');
  await question.getByRole('button', { name: 'Sim' }).click();

  await waitStatus('finalizado');
  seen.subtitleAfter = await page.locator('#page-subtitle').textContent();
  seen.toggle = await page.locator('#log-toggle').textContent();
  seen.logHiddenAtFirst = await page.locator('#log').isHidden();
  await page.locator('#log-toggle').click();
  seen.log = await logLines();
  seen.again = await page.getByRole('button', { name: 'Executar novamente' }).count();
  await shot('5-done');
}

async function tableRows() {
  return page.locator('.zelvo-table tbody tr').evaluateAll((rows) =>
    rows.map((row) => Array.from(row.querySelectorAll('td')).slice(0, -1).map((cell) => cell.textContent)));
}

async function waitRows(count) {
  await page.waitForFunction((n) => document.querySelectorAll('.zelvo-table tbody tr[data-recno]').length === n &&
    !document.querySelector('.zelvo-browse.zelvo-answered'), count);
}

async function records() {
  await page.goto(url);
  await waitRows(2);
  seen.title = await page.locator('#page-title').textContent();
  seen.headers = await page.locator('.zelvo-table thead th').allTextContents();
  seen.before = await tableRows();
  await shot('1-table');

  await page.getByRole('button', { name: 'Incluir' }).click();
  const add = modal('Incluir — Clientes');
  await add.waitFor();
  await add.locator('input[name=A1_COD]').fill('003');
  await add.locator('input[name=A1_NOME]').fill('Carla <nova>');
  await shot('2-add');
  await add.getByRole('button', { name: 'Salvar' }).click();
  await waitRows(3);
  seen.afterAdd = await tableRows();

  await page.locator('tr[data-recno="1"]').getByRole('button', { name: 'Editar' }).click();
  const edit = modal('Alterar — Clientes');
  await edit.waitFor();
  seen.editPrefill = await edit.locator('input[name=A1_NOME]').inputValue();
  await edit.locator('input[name=A1_NOME]').fill('Ana Paula');
  await shot('3-edit');
  await edit.getByRole('button', { name: 'Salvar' }).click();
  await page.waitForFunction(() => document.querySelector('tr[data-recno="1"]')?.textContent.includes('Ana Paula') &&
    !document.querySelector('.zelvo-browse.zelvo-answered'));

  await page.locator('tr[data-recno="2"]').getByRole('button', { name: 'Excluir' }).click();
  const confirm = modal('Excluir');
  await confirm.waitFor();
  seen.deleteQuestion = await confirm.locator('.zelvo-message').textContent();
  await shot('4-delete');
  await confirm.getByRole('button', { name: 'Sim' }).click();
  await waitRows(2);
  seen.afterDelete = await tableRows();
  await shot('5-after');

  await page.getByRole('button', { name: 'Voltar ao menu' }).click();
  await waitStatus('finalizado');
  seen.tableGone = await page.locator('.zelvo-table').count() === 0;
  await page.locator('#log-toggle').click();
  seen.log = await logLines();
}

async function dialog() {
  await page.goto(url);
  const box = modal('Cadastro');
  await box.waitFor();
  seen.rows = await box.locator('.zelvo-dlg-row').evaluateAll((rows) => rows.map((row) =>
    Array.from(row.children).map((c) => (c.classList.contains('zelvo-dlg-say') ? 'say:' + c.textContent
      : 'get:' + c.getAttribute('name') + '=' + c.value))));
  seen.buttons = await box.locator('.zelvo-modal-foot button').allTextContents();
  await box.locator('input[name=cNome]').fill('Maria');
  await box.locator('input[name=nQtd]').fill('12,5');
  await box.locator('input[name=dData]').fill('25/12/2024');
  await box.locator('input[name=lAtivo]').fill('.T.');
  await shot('1-dialog');
  await box.getByRole('button', { name: 'Gravar' }).click();
  await waitStatus('finalizado');
  await page.locator('#log-toggle').click();
  seen.log = await logLines();
  await shot('2-done');
}

async function watch() {
  await page.goto(url);
  await waitStatus('finalizado');
  seen.first = await logLines();
  await page.locator('#log-toggle').click();
  await shot('1-first');
  // A newer source: the page reloads and runs it.
  const navigated = page.waitForNavigation();
  fs.writeFileSync(source, 'User Function Main()\n    ConOut("versao 2")\nReturn\n');
  const time = new Date(Date.now() + 2000);
  fs.utimesSync(source, time, time);
  await navigated;
  await waitStatus('finalizado');
  seen.second = await logLines();
  await page.locator('#log-toggle').click();
  await shot('2-reloaded');
  // A source that does not compile: the page shows the error.
  fs.writeFileSync(source, 'User Function Main(\n    ConOut("quebrado"\nReturn\n');
  const later = new Date(Date.now() + 4000);
  fs.utimesSync(source, later, later);
  await waitStatus('erro');
  seen.third = await logLines();
  await shot('3-compile-error');
}

async function failed() {
  await page.goto(url);
  const failed = page.locator('.zelvo-failed');
  await failed.waitFor();
  seen.status = await status();
  seen.heading = await failed.locator('.zelvo-failed-title').textContent();
  seen.description = await failed.locator('.zelvo-failed-text').textContent();
  seen.again = await failed.getByRole('button', { name: 'Executar novamente' }).count();
  await page.locator('#log-toggle').click();
  seen.log = await logLines();
  await shot('1-failed');
}

const scenarios = { screens, records, dialog, watch, failed };
const results = {};
try {
  for (const step of plan) {
    ({ scenario, url, source } = step);
    seen = { scenario, errors: [] };
    results[scenario] = seen;
    const context = await browser.newContext({ viewport: { width: 1100, height: 760 } });
    page = await context.newPage();
    page.on('pageerror', (error) => seen.errors.push(String(error)));
    try {
      await scenarios[scenario]();
    } catch (error) {
      seen.failure = String(error && error.stack || error);
      await shot('failure').catch(() => {});
    } finally {
      await context.close();
    }
  }
} finally {
  await browser.close();
}
process.stdout.write(JSON.stringify(results) + '\n');
