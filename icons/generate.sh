#!/bin/sh
# Renders the icon images from icon.svg (ImageMagick), and the raw 32 x 32 RGBA pixels of the window icon.
set -eu
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256 512; do
    convert -background "#1f5e45" -density 384 icon.svg -resize "${size}x${size}" \
        -define png:color-type=6 -define png:bit-depth=8 "PNG32:${size}x${size}.png"
done
convert 32x32.png -depth 8 rgba:32x32.rgba
# Every pixel must be opaque.
[ "$(convert 32x32.png -alpha extract -format "%[fx:minima]" info:)" = 1 ]
# The executable's icon: every size an icon file holds (16 to 256) as PNG entries (--raw), 32 x 32 first (icon
# group 32512).
icotool -c -o icon.ico --raw=32x32.png --raw=16x16.png --raw=24x24.png --raw=48x48.png --raw=64x64.png \
    --raw=128x128.png --raw=256x256.png
