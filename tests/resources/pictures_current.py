#!/usr/bin/env python3
"""Checks that res/banner.bmp and res/app.ico are what res/make_images.py draws now, so that a change
to the generator cannot be committed without the pictures it makes.

    pictures_current.py RES_DIR
"""

import importlib.util
import os
import sys


def main(res_dir):
    spec = importlib.util.spec_from_file_location("make_images",
                                                  os.path.join(res_dir, "make_images.py"))
    make_images = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(make_images)
    drawn = {
        "banner.bmp": make_images.banner_bmp(make_images.draw_banner()),
        "app.ico": make_images.icon_file(make_images.icon_image()),
    }
    stale = []
    for name, data in drawn.items():
        with open(os.path.join(res_dir, name), "rb") as f:
            if f.read() != data:
                stale.append(name)
    if stale:
        print(f"out of date: {', '.join(stale)}; run: python3 res/make_images.py res")
        return 1
    print("banner.bmp and app.ico match make_images.py")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: pictures_current.py RES_DIR")
    sys.exit(main(sys.argv[1]))
