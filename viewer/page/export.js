// Downloads of the current view: the canvas as PNG, and the same picture
// (visible circles, rings and labels) written out as SVG.
import { ACCENT, INK, drawnradius } from './render.js';

export function download(blob, filename) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = filename;
  document.body.append(link);
  link.click();
  link.remove();
  // The browser reads the blob after this task; free it a little later.
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

export function downloadpng(canvas, filename) {
  canvas.toBlob((blob) => {
    if (blob) download(blob, filename);
    else console.warn('circlepack: the browser gave no PNG of the view');
  }, 'image/png');
}

function escapexml(text) {
  return String(text).replace(/[<>&"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

const number = (value) => Number(value.toFixed(2));

// PICTURE: { width, height, background, scene, buckets, palette, transform, rings, labels }
export function svgblob(picture) {
  const { width, height, scene, buckets, palette, transform } = picture;
  const { x, y } = scene;
  const { k, ox, oy } = transform;
  const parts = [
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">`,
    `<rect width="${width}" height="${height}" fill="${picture.background}"/>`,
  ];
  buckets.forEach((bucket, key) => {
    if (bucket.length === 0) return;
    parts.push(`<g fill="${palette[key]}">`);
    for (const i of bucket) {
      parts.push(`<circle cx="${number(x[i] * k + ox)}" cy="${number(y[i] * k + oy)}" r="${number(drawnradius(scene, i, k))}"/>`);
    }
    parts.push('</g>');
  });
  for (const ring of picture.rings) {
    parts.push(
      `<circle cx="${number(ring.x)}" cy="${number(ring.y)}" r="${number(ring.r)}" fill="none" ` +
        `stroke="${ACCENT}" stroke-width="${ring.current ? 3 : 1.5}"/>`,
    );
  }
  for (const label of picture.labels) {
    parts.push(
      `<text x="${number(label.x)}" y="${number(label.y)}" text-anchor="middle" dominant-baseline="central" ` +
        `style="font: ${escapexml(label.font)}" fill="${INK}" stroke="white" stroke-width="3" ` +
        `stroke-opacity="0.85" paint-order="stroke">${escapexml(label.text)}</text>`,
    );
  }
  parts.push('</svg>');
  return new Blob([parts.join('\n')], { type: 'image/svg+xml' });
}
