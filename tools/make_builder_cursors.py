#!/usr/bin/python3
"""Writes velmol/builder/gtk/builder_cursors.h: the builder's 25 x 25 one-bit
cursor images and masks (a small cross with its centre, the hot spot, at
(5, 5) and a mark beside it; the magnifying glass has its hot spot in the
lens), as XBM rows.

    /usr/bin/python3 tools/make_builder_cursors.py > velmol/builder/gtk/builder_cursors.h
"""
from PIL import Image, ImageDraw, ImageFont

N = 25


def cross(d):
    d.line([(1, 5), (9, 5)], fill=1)
    d.line([(5, 1), (5, 9)], fill=1)


def letter(text):
    def draw(d):
        cross(d)
        font = ImageFont.load_default()
        d.text((11, 10), text, fill=1, font=font)
    return draw


def scissors(d):
    cross(d)
    d.ellipse([10, 17, 15, 22], outline=1)
    d.ellipse([17, 17, 22, 22], outline=1)
    d.line([(13, 17), (21, 8)], fill=1)
    d.line([(19, 17), (11, 8)], fill=1)


def c_mark(d):
    cross(d)
    d.arc([10, 10, 22, 22], 45, 315, fill=1)


def magnifier(d):
    d.ellipse([1, 1, 12, 12], outline=1)
    d.line([(11, 11), (20, 20)], fill=1, width=3)


CURSORS = [("magnifier", magnifier), ("letter_i", letter("I")), ("scissors", scissors),
           ("letter_r", letter("R")), ("letter_x", letter("X")), ("c_mark", c_mark),
           ("letter_a", letter("A"))]


def rows(img):
    out = []
    for y in range(N):
        for x0 in range(0, N, 8):
            byte = 0
            for b in range(8):
                x = x0 + b
                if x < N and img.getpixel((x, y)):
                    byte |= 1 << b
            out.append(byte)
    return out


def main():
    print("// The builder's custom cursors: 25 x 25 one-bit images and masks (XBM")
    print("// rows, least significant bit first). Written by tools/make_builder_cursors.py.")
    print("#ifndef VELMOL_BUILDER_GTK_BUILDER_CURSORS_H")
    print("#define VELMOL_BUILDER_GTK_BUILDER_CURSORS_H\n")
    print("enum { BUILDER_CURSOR_SIZE = %d };\n" % N)
    for name, draw in CURSORS:
        img = Image.new("1", (N, N), 0)
        draw(ImageDraw.Draw(img))
        mask = img.copy()
        # the mask is the image grown by one pixel, so the grey rim shows
        from PIL import ImageFilter
        mask = img.convert("L").filter(ImageFilter.MaxFilter(3)).point(lambda v: 1 if v else 0, "1")
        for label, im in (("bits", img), ("mask", mask)):
            data = rows(im)
            print("static const unsigned char cursor_%s_%s[] = {" % (name, label))
            for i in range(0, len(data), 12):
                print("    " + ", ".join("0x%02x" % v for v in data[i:i + 12]) + ",")
            print("};")
    print("\n#endif")


main()
