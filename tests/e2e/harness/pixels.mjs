// Reading screenshots back as RGB pixels, through ImageMagick's binary PPM output.

import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

function parsePpm(buffer) {
    // "P6 <width> <height> <maxval>" separated by whitespace, then one whitespace byte, then the pixels.
    let offset = 0;
    const fields = [];
    while (fields.length < 4) {
        while (/\s/.test(String.fromCharCode(buffer[offset]))) {
            offset += 1;
        }
        const start = offset;
        while (!/\s/.test(String.fromCharCode(buffer[offset]))) {
            offset += 1;
        }
        fields.push(buffer.toString('latin1', start, offset));
    }
    offset += 1;
    const [magic, width, height, maxval] = [fields[0], Number(fields[1]), Number(fields[2]), Number(fields[3])];
    if (magic !== 'P6' || maxval !== 255) {
        throw new Error(`unexpected image header ${fields.join(' ')}`);
    }
    return { width, height, data: buffer.subarray(offset, offset + width * height * 3) };
}

function near(data, index, [r, g, b], tolerance) {
    return (
        Math.abs(data[index] - r) <= tolerance &&
        Math.abs(data[index + 1] - g) <= tolerance &&
        Math.abs(data[index + 2] - b) <= tolerance
    );
}

/** An RGB image: `at(x, y)` → `[r, g, b]`, `find(rgb, { tolerance, region })` → bounding box or null. */
export class Pixels {
    constructor(width, height, data) {
        this.width = width;
        this.height = height;
        this.data = data;
    }

    at(x, y) {
        if (x < 0 || y < 0 || x >= this.width || y >= this.height) {
            throw new RangeError(`(${x}, ${y}) is outside the ${this.width}x${this.height} image`);
        }
        const i = (y * this.width + x) * 3;
        return [this.data[i], this.data[i + 1], this.data[i + 2]];
    }

    /**
     * The bounding box `{ x, y, width, height, count }` of all pixels within `tolerance` of `rgb` (per
     * channel), optionally only inside `region` `{ x, y, width, height }`; null when there is none.
     */
    find(rgb, { tolerance = 0, region } = {}) {
        const x0 = Math.max(0, region?.x ?? 0);
        const y0 = Math.max(0, region?.y ?? 0);
        const x1 = Math.min(this.width, region ? region.x + region.width : this.width);
        const y1 = Math.min(this.height, region ? region.y + region.height : this.height);
        let minX = Infinity;
        let minY = Infinity;
        let maxX = -1;
        let maxY = -1;
        let count = 0;
        for (let y = y0; y < y1; y += 1) {
            for (let x = x0; x < x1; x += 1) {
                if (near(this.data, (y * this.width + x) * 3, rgb, tolerance)) {
                    count += 1;
                    minX = Math.min(minX, x);
                    maxX = Math.max(maxX, x);
                    minY = Math.min(minY, y);
                    maxY = Math.max(maxY, y);
                }
            }
        }
        return count ? { x: minX, y: minY, width: maxX - minX + 1, height: maxY - minY + 1, count } : null;
    }

    /** How many distinct colours the image holds (a blank screenshot has one). */
    colourCount() {
        const seen = new Set();
        for (let i = 0; i < this.data.length; i += 3) {
            seen.add((this.data[i] << 16) | (this.data[i + 1] << 8) | this.data[i + 2]);
        }
        return seen.size;
    }
}

/** Reads an image file (PNG or anything ImageMagick reads) as 8-bit RGB. */
export async function readPixels(file) {
    const { stdout } = await run('convert', [file, '-depth', '8', 'ppm:-'], {
        encoding: 'buffer',
        maxBuffer: 1 << 30,
    });
    const { width, height, data } = parsePpm(stdout);
    return new Pixels(width, height, data);
}
