// The circles by decreasing reads: a list beside the picture that draws only
// the rows in sight (documents hold tens of thousands of circles), and a
// plain table of the same for screen readers.

const ROW_HEIGHT = 26;
const OVERSCAN = 6;
// The table for screen readers holds the circles with the most reads.
export const TABLE_ROWS = 1000;

export class CircleList {
  // ORDER: circle indices by decreasing reads; ROW(c): the texts of circle
  // c's row, [number, centroid, members, reads, share]; PICK(c): on a click.
  constructor(viewport, order, row, pick) {
    this.viewport = viewport;
    this.order = order;
    this.row = row;
    this.current = -1;
    this.rows = new Map(); // place in the order -> its element
    this.spacer = document.createElement('div');
    this.spacer.className = 'spacer';
    this.spacer.style.height = `${order.length * ROW_HEIGHT}px`;
    viewport.replaceChildren(this.spacer);
    viewport.addEventListener('scroll', () => this.render());
    viewport.addEventListener('click', (event) => {
      const button = event.target.closest('button[data-circle]');
      if (button) pick(Number(button.dataset.circle));
    });
    this.place = new Map(order.map((c, i) => [c, i]));
    new ResizeObserver(() => this.render()).observe(viewport);
  }

  render() {
    const first = Math.max(0, Math.floor(this.viewport.scrollTop / ROW_HEIGHT) - OVERSCAN);
    const last = Math.min(this.order.length, Math.ceil((this.viewport.scrollTop + this.viewport.clientHeight) / ROW_HEIGHT) + OVERSCAN);
    for (const [at, element] of this.rows) {
      if (at < first || at >= last) {
        element.remove();
        this.rows.delete(at);
      }
    }
    for (let at = first; at < last; ++at) {
      if (this.rows.has(at)) continue;
      const c = this.order[at];
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'row';
      button.dataset.circle = c;
      button.style.top = `${at * ROW_HEIGHT}px`;
      for (const text of this.row(c)) {
        const cell = document.createElement('span');
        cell.textContent = text;
        cell.title = text; // whole, where the column cuts it short
        button.append(cell);
      }
      button.classList.toggle('current', c === this.current);
      this.spacer.append(button);
      this.rows.set(at, button);
    }
  }

  // Makes the rows in sight again, for figures that changed.
  refresh() {
    for (const element of this.rows.values()) element.remove();
    this.rows.clear();
    this.render();
  }

  // Marks circle C (or none, -1) as the one in view, scrolled into sight.
  mark(c) {
    this.current = c;
    for (const element of this.rows.values()) element.classList.toggle('current', Number(element.dataset.circle) === c);
    const at = this.place.get(c);
    if (at === undefined) return;
    const top = at * ROW_HEIGHT;
    if (top < this.viewport.scrollTop || top + ROW_HEIGHT > this.viewport.scrollTop + this.viewport.clientHeight) {
      this.viewport.scrollTop = top - this.viewport.clientHeight / 2;
    }
  }
}

// The table for screen readers: HEADINGS, then the first TABLE_ROWS rows.
export function filltable(table, headings, order, row) {
  const caption = document.createElement('caption');
  caption.textContent =
    order.length > TABLE_ROWS
      ? `The ${TABLE_ROWS.toLocaleString('en-US')} circles with the most reads, of ${order.length.toLocaleString('en-US')}`
      : 'The circles by reads';
  const head = document.createElement('thead');
  const headrow = document.createElement('tr');
  for (const heading of headings) {
    const cell = document.createElement('th');
    cell.scope = 'col';
    cell.textContent = heading;
    headrow.append(cell);
  }
  head.append(headrow);
  const body = document.createElement('tbody');
  for (const c of order.slice(0, TABLE_ROWS)) {
    const line = document.createElement('tr');
    for (const text of row(c)) {
      const cell = document.createElement('td');
      cell.textContent = text;
      line.append(cell);
    }
    body.append(line);
  }
  table.replaceChildren(caption, head, body);
}
