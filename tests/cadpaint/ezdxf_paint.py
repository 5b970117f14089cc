#!/usr/bin/env python3
"""Paints DXF files with ezdxf's drawing add-on and matplotlib, as an
independent renderer to hold the CAD engine's pictures against.

    ezdxf_paint.py LIST

Each line of LIST: "dxf<TAB>png<TAB>xmin<TAB>ymin<TAB>xmax<TAB>ymax<TAB>width<TAB>height".
The model-space window xmin..xmax, ymin..ymax fills the whole picture of
width x height pixels, stretched as the engine stretches it. Entities of
colours 1 and 2, which the engine keeps for frames and does not paint, stay
out. Line types are drawn solid: the engine draws its dashed line type with
the painter's own dash pattern, whose lengths and phase no other renderer
shares. The png holds the ink as black on white: every pixel that differs
from the layout's background.
A file ezdxf cannot read gets no png and a line on standard error.
"""

import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import ezdxf  # noqa: E402
from ezdxf import recover  # noqa: E402
from ezdxf.addons.drawing import Frontend, RenderContext  # noqa: E402
from ezdxf.addons.drawing.config import Configuration, LinePolicy  # noqa: E402
from ezdxf.addons.drawing.matplotlib import MatplotlibBackend  # noqa: E402

DPI = 100
FRAME_COLOURS = (1, 2)


def painted(entity):
    return entity.dxf.get("color", 256) not in FRAME_COLOURS


def read(path):
    try:
        return ezdxf.readfile(path)
    except ezdxf.DXFStructureError:
        doc, _ = recover.readfile(path)
        return doc


def paint(dxf, png, xmin, ymin, xmax, ymax, width, height):
    doc = read(dxf)
    fig = plt.figure(figsize=(width / DPI, height / DPI), dpi=DPI)
    ax = fig.add_axes([0, 0, 1, 1])
    backend = MatplotlibBackend(ax, adjust_figure=False)
    config = Configuration.defaults().with_changes(line_policy=LinePolicy.SOLID)
    frontend = Frontend(RenderContext(doc), backend, config=config)
    frontend.draw_layout(doc.modelspace(), finalize=False, filter_func=painted)
    ax.set_xlim(xmin, xmax)
    ax.set_ylim(ymin, ymax)
    ax.set_aspect("auto")
    fig.canvas.draw()
    rgb = np.asarray(fig.canvas.buffer_rgba())[:, :, :3].astype(int)
    background = np.array(matplotlib.colors.to_rgb(ax.get_facecolor())) * 255
    ink = np.abs(rgb - background).max(axis=2) > 40
    plt.close(fig)
    out = np.where(ink, 0, 255).astype(np.uint8)
    plt.imsave(png, np.stack([out] * 3, axis=2))


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1], encoding="utf-8") as listing:
        for line in listing:
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 8:
                continue
            dxf, png = fields[0], fields[1]
            xmin, ymin, xmax, ymax = (float(v) for v in fields[2:6])
            width, height = int(fields[6]), int(fields[7])
            try:
                paint(dxf, png, xmin, ymin, xmax, ymax, width, height)
            except (IOError, ezdxf.DXFError) as error:
                print("ezdxf_paint: %s: %s" % (dxf, error), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
