// Downloads of the current view, as PNG (at the view's size, twice or four
// times it) or SVG: the picture with the page's title above it and the
// legend and the scale below it, so that the image explains itself.
import { SANS, drawnradius, paint, paintlabels, paintrings, scaletext } from './render.js';

const TITLE_BAND = 40;
const LEGEND_BAND = 44;
const MARGIN = 14;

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

// A file name from TITLE (a document's file name loses its ".json"), or
// FALLBACK when nothing of it can stand in one; SUFFIX before the extension.
export function filename(title, fallback, suffix, extension) {
  const base =
    title
      .replace(/\.json$/i, '')
      .replace(/[\u0000-\u001f\u007f/\\:*?"<>|]+/g, '_')
      .replace(/\s+/g, ' ')
      .replace(/^[\s._]+|[\s._]+$/g, '')
      .slice(0, 120) || fallback;
  return `${base}${suffix}.${extension}`;
}

// The legend's and the scale's pieces laid out from the left, as
// { kind, x, width, ... } for both kinds of image.
function legendpieces(ctx, picture) {
  const pieces = [];
  let x = MARGIN;
  const textpiece = (text, bold) => {
    ctx.font = `${bold ? '600 ' : ''}12px ${SANS}`;
    const width = ctx.measureText(text).width;
    pieces.push({ kind: 'text', x, text, bold });
    x += width + 10;
  };
  const { legend } = picture;
  textpiece(legend.title, true);
  if (legend.entries) {
    for (const { colour, label } of legend.entries) {
      pieces.push({ kind: 'swatch', x, colour });
      x += 18;
      textpiece(label, false);
    }
  } else {
    textpiece(legend.ends[0], false);
    pieces.push({ kind: 'ramp', x, width: 140, stops: legend.ramp });
    x += 150;
    textpiece(legend.ends[1], false);
  }
  x += 16;
  const { radius } = picture.scale;
  pieces.push({ kind: 'scale', x: x + radius, radius });
  x += 2 * radius + 8;
  textpiece(scaletext(picture.scale), false);
  return pieces;
}

function drawlegend(ctx, picture, top) {
  const middle = top + LEGEND_BAND / 2;
  const { colours } = picture;
  for (const piece of legendpieces(ctx, picture)) {
    if (piece.kind === 'text') {
      ctx.font = `${piece.bold ? '600 ' : ''}12px ${SANS}`;
      ctx.fillStyle = colours.ink;
      ctx.textAlign = 'left';
      ctx.textBaseline = 'middle';
      ctx.fillText(piece.text, piece.x, middle);
    } else if (piece.kind === 'swatch') {
      ctx.beginPath();
      ctx.arc(piece.x + 7, middle, 7, 0, 2 * Math.PI);
      ctx.fillStyle = piece.colour;
      ctx.fill();
      ctx.strokeStyle = colours.outline;
      ctx.lineWidth = 1;
      ctx.stroke();
    } else if (piece.kind === 'ramp') {
      const gradient = ctx.createLinearGradient(piece.x, 0, piece.x + piece.width, 0);
      piece.stops.forEach((colour, i) => gradient.addColorStop(i / (piece.stops.length - 1), colour));
      ctx.fillStyle = gradient;
      ctx.fillRect(piece.x, middle - 5, piece.width, 10);
    } else {
      ctx.beginPath();
      ctx.arc(piece.x, middle, piece.radius, 0, 2 * Math.PI);
      ctx.strokeStyle = colours.ink;
      ctx.lineWidth = 1;
      ctx.stroke();
    }
  }
}

// The PNG of PICTURE at SCALE times its size, handed to DONE as a Blob.
export function pngblob(picture, scale, done) {
  const { width, height, colours } = picture;
  const canvas = document.createElement('canvas');
  canvas.width = Math.round(width * scale);
  canvas.height = Math.round((height + TITLE_BAND + LEGEND_BAND) * scale);
  const ctx = canvas.getContext('2d');
  ctx.scale(scale, scale);
  ctx.fillStyle = colours.background;
  ctx.fillRect(0, 0, width, height + TITLE_BAND + LEGEND_BAND);
  ctx.font = `600 17px ${SANS}`;
  ctx.fillStyle = colours.ink;
  ctx.textAlign = 'left';
  ctx.textBaseline = 'middle';
  ctx.fillText(picture.title, MARGIN, TITLE_BAND / 2, width - 2 * MARGIN);
  ctx.save();
  ctx.beginPath();
  ctx.rect(0, TITLE_BAND, width, height);
  ctx.clip();
  ctx.translate(0, TITLE_BAND);
  paint(ctx, picture.scene, picture.buckets, picture.palette, picture.transform, colours.outline);
  paintrings(ctx, picture.rings, colours.accent);
  paintlabels(ctx, picture.labels, colours);
  ctx.restore();
  drawlegend(ctx, picture, TITLE_BAND + height);
  canvas.toBlob((blob) => {
    if (blob) done(blob);
    else console.warn('circlepack: the browser gave no PNG of the view');
  }, 'image/png');
}

// What XML 1.0 allows nowhere: the control characters but tab, line feed and
// carriage return, U+FFFE, U+FFFF and surrogates that pair with nothing. A
// title or a label may hold them, and an SVG file that holds one is no XML:
// each stands as U+FFFD, as a byte that is not UTF-8 does in the document.
const NOT_XML = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\ufffe\uffff]|\p{Cs}/gu;

// TEXT as XML text or an attribute's value.
function escapexml(text) {
  return String(text).replace(NOT_XML, '\ufffd').replace(/[<>&"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

const number = (value) => Number(value.toFixed(2));

// PICTURE as an SVG image, with the same title, legend and scale.
export function svgblob(picture, measure) {
  const { width, height, scene, buckets, palette, transform, colours } = picture;
  const { x, y } = scene;
  const { k, ox, oy } = transform;
  const full = height + TITLE_BAND + LEGEND_BAND;
  const parts = [
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${full}" viewBox="0 0 ${width} ${full}">`,
    `<title>${escapexml(picture.title)}</title>`,
    `<rect width="${width}" height="${full}" fill="${colours.background}"/>`,
    `<text x="${MARGIN}" y="${TITLE_BAND / 2}" dominant-baseline="central" fill="${colours.ink}" ` +
      `style="font: 600 17px ${escapexml(SANS)}">${escapexml(picture.title)}</text>`,
    `<g transform="translate(0 ${TITLE_BAND})">`,
  ];
  buckets.keys.forEach((bucket, key) => {
    if (bucket.length === 0) return;
    parts.push(`<g fill="${palette[key]}">`);
    for (const i of bucket) {
      parts.push(`<circle cx="${number(x[i] * k + ox)}" cy="${number(y[i] * k + oy)}" r="${number(drawnradius(scene, i, k))}"/>`);
    }
    parts.push('</g>');
  });
  if (buckets.outlines.length > 0) {
    parts.push(`<g fill="none" stroke="${colours.outline}" stroke-width="1">`);
    for (const i of buckets.outlines) {
      parts.push(`<circle cx="${number(x[i] * k + ox)}" cy="${number(y[i] * k + oy)}" r="${number(scene.r[i] * k - 0.5)}"/>`);
    }
    parts.push('</g>');
  }
  for (const ring of picture.rings) {
    parts.push(
      `<circle cx="${number(ring.x)}" cy="${number(ring.y)}" r="${number(ring.r)}" fill="none" ` +
        `stroke="${colours.accent}" stroke-width="${ring.current ? 3 : 1.5}"/>`,
    );
  }
  for (const label of picture.labels) {
    parts.push(
      `<text x="${number(label.x)}" y="${number(label.y)}" text-anchor="middle" dominant-baseline="central" ` +
        `style="font: ${escapexml(label.font)}" fill="${colours.ink}" stroke="${colours.halo}" stroke-width="3" ` +
        `paint-order="stroke">${escapexml(label.text)}</text>`,
    );
  }
  parts.push('</g>', `<g class="legend">`);
  const middle = TITLE_BAND + height + LEGEND_BAND / 2;
  legendpieces(measure, picture).forEach((piece, i) => {
    if (piece.kind === 'text') {
      parts.push(
        `<text x="${number(piece.x)}" y="${middle}" dominant-baseline="central" fill="${colours.ink}" ` +
          `style="font: ${piece.bold ? '600 ' : ''}12px ${escapexml(SANS)}">${escapexml(piece.text)}</text>`,
      );
    } else if (piece.kind === 'swatch') {
      parts.push(`<circle cx="${number(piece.x + 7)}" cy="${middle}" r="7" fill="${piece.colour}" stroke="${colours.outline}"/>`);
    } else if (piece.kind === 'ramp') {
      const stops = piece.stops.map((colour, s) => `<stop offset="${s / (piece.stops.length - 1)}" stop-color="${colour}"/>`);
      parts.push(
        `<linearGradient id="ramp${i}">${stops.join('')}</linearGradient>`,
        `<rect x="${number(piece.x)}" y="${middle - 5}" width="${piece.width}" height="10" fill="url(#ramp${i})"/>`,
      );
    } else {
      parts.push(`<circle cx="${number(piece.x)}" cy="${middle}" r="${number(piece.radius)}" fill="none" stroke="${colours.ink}"/>`);
    }
  });
  parts.push('</g>', '</svg>');
  return new Blob([parts.join('\n')], { type: 'image/svg+xml' });
}
