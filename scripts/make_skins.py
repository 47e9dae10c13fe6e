#!/usr/bin/env python3
"""Writes the terminal's own skins (skin.ini and the pictures, drawn here)
for the vertical tool-bar layout 0 and the horizontal layout 1 into
<program folder>/skin/<layout>/<number>/, and the about box's picture
<program folder>/about.bmp."""
import os
import struct
import sys


def bmp(path, width, height, pixel):
    row = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            line += bytes((b, g, r))
        data += line + b"\0" * (row - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def ramp(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


def colour(rgb):
    return rgb[0] | rgb[1] << 8 | rgb[2] << 16


MASK = (255, 0, 255)


class Icon:
    """A 16 x 16 picture on the mask colour, drawn with a few pixel tools."""

    def __init__(self):
        self.pixels = [[MASK] * 16 for _ in range(16)]

    def put(self, x, y, c):
        if 0 <= x < 16 and 0 <= y < 16:
            self.pixels[y][x] = c

    def fill(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.put(x, y0, c)
            self.put(x, y1, c)
        for y in range(y0, y1 + 1):
            self.put(x0, y, c)
            self.put(x1, y, c)

    def line(self, x0, y0, x1, y1, c, width=1):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            x = round(x0 + (x1 - x0) * i / steps)
            y = round(y0 + (y1 - y0) * i / steps)
            for d in range(width):
                if abs(x1 - x0) >= abs(y1 - y0):
                    self.put(x, y + d, c)
                else:
                    self.put(x + d, y, c)

    def disk(self, cx, cy, r, c, inner=-1.0, keep=None):
        for y in range(16):
            for x in range(16):
                d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
                if inner < d <= r and (keep is None or keep(x - cx, y - cy)):
                    self.put(x, y, c)

    def polygon(self, points, c):
        for y in range(16):
            for x in range(16):
                px, py = x + 0.5, y + 0.5
                inside = False
                for i in range(len(points)):
                    (ax, ay), (bx, by) = points[i], points[i - 1]
                    if (ay > py) != (by > py) and px < ax + (py - ay) * (bx - ax) / (by - ay):
                        inside = not inside
                if inside:
                    self.put(x, y, c)


WHITE, GREY, DARK = (245, 245, 245), (170, 180, 195), (40, 40, 60)
YELLOW, ORANGE, RED, GREEN, BLUE = (250, 205, 60), (240, 140, 40), (235, 65, 55), (60, 200, 90), (90, 160, 245)


def draw_icons():
    """The tool bar's pictures in button order: back, intraday chart,
    K-line chart, start page, news, background information, refresh, zoom
    in, zoom out, display style, page cycle, drawing tools, alarms, service
    and trading."""
    icons = []

    back = Icon()  # an arrow pointing left
    back.polygon([(1, 8), (8, 1), (8, 5), (14, 5), (14, 11), (8, 11), (8, 15)], WHITE)
    icons.append(back)

    trend = Icon()  # a price line over its axes
    trend.line(1, 1, 1, 14, GREY)
    trend.line(1, 14, 14, 14, GREY)
    for a, b in zip([(3, 11), (5, 7), (7, 9), (9, 4), (11, 6), (14, 2)],
                    [(5, 7), (7, 9), (9, 4), (11, 6), (14, 2), None]):
        if b:
            trend.line(a[0], a[1], b[0], b[1], YELLOW, 2)
    icons.append(trend)

    kline = Icon()  # three candles: rising red, falling green, rising red
    for x, top, bottom, body_top, body_bottom, colour in (
            (3, 3, 13, 5, 10, RED), (8, 5, 14, 7, 12, GREEN), (13, 1, 10, 2, 7, RED)):
        kline.line(x, top, x, bottom, colour)
        kline.fill(x - 1, body_top, x + 1, body_bottom, colour)
    icons.append(kline)

    home = Icon()  # a house
    home.polygon([(0, 8), (8, 0), (16, 8)], ORANGE)
    home.fill(3, 8, 12, 14, WHITE)
    home.fill(6, 10, 9, 14, ORANGE)
    icons.append(home)

    news = Icon()  # a newspaper
    news.fill(1, 2, 14, 14, WHITE)
    news.fill(3, 4, 12, 5, BLUE)
    for y in (8, 10, 12):
        news.line(3, y, 12, y, GREY)
    news.fill(3, 8, 6, 12, GREY)
    icons.append(news)

    info = Icon()  # a blue disk with an "i"
    info.disk(7.5, 7.5, 7.2, BLUE)
    info.fill(7, 3, 8, 4, WHITE)
    info.fill(7, 6, 8, 12, WHITE)
    info.line(6, 6, 6, 6, WHITE)
    info.line(6, 12, 9, 12, WHITE)
    icons.append(info)

    refresh = Icon()  # a circular arrow
    refresh.disk(7.5, 8, 6.5, GREEN, 4.3, keep=lambda dx, dy: not (dx > 0 and dy < 0 and dx > -dy * 0.2))
    refresh.polygon([(8, 0), (14, 3.5), (8, 7)], GREEN)
    icons.append(refresh)

    for plus in (True, False):  # magnifiers: zoom in, zoom out
        glass = Icon()
        glass.disk(6, 6, 5.6, WHITE, 4.0)
        glass.line(9, 10, 13, 14, WHITE, 3)
        glass.line(4, 6, 8, 6, YELLOW)
        glass.line(4, 5, 8, 5, YELLOW)
        if plus:
            glass.line(6, 3, 6, 8, YELLOW)
            glass.line(5, 3, 5, 8, YELLOW)
        icons.append(glass)

    style = Icon()  # four colour swatches
    style.fill(1, 1, 6, 6, RED)
    style.fill(9, 1, 14, 6, GREEN)
    style.fill(1, 9, 6, 14, BLUE)
    style.fill(9, 9, 14, 14, YELLOW)
    icons.append(style)

    cycle = Icon()  # two pages with an arrow to the next
    cycle.fill(1, 1, 8, 10, GREY)
    cycle.fill(5, 4, 12, 13, WHITE)
    cycle.polygon([(9, 9), (15, 12.5), (9, 16)], YELLOW)
    icons.append(cycle)

    pencil = Icon()  # a pencil drawing a line
    pencil.line(1, 14, 14, 14, GREY)
    pencil.line(4, 10, 12, 2, YELLOW, 3)
    pencil.line(11, 1, 14, 4, RED, 2)
    pencil.polygon([(2, 13), (3, 9), (6, 12)], WHITE)
    icons.append(pencil)

    bell = Icon()  # an alarm bell
    bell.polygon([(3, 12), (4, 6), (6, 3), (9, 3), (11, 6), (12, 12)], YELLOW)
    bell.fill(2, 11, 13, 12, YELLOW)
    bell.fill(7, 1, 8, 2, YELLOW)
    bell.fill(6, 13, 9, 14, ORANGE)
    icons.append(bell)

    service = Icon()  # a speech bubble
    service.fill(1, 2, 14, 10, WHITE)
    service.polygon([(3, 10), (8, 10), (3, 15)], WHITE)
    for x in (4, 7, 10):
        service.fill(x, 6, x + 1, 7, BLUE)
    icons.append(service)

    trade = Icon()  # a gold coin with the yuan sign
    trade.disk(7.5, 7.5, 7.2, YELLOW)
    trade.line(4, 3, 7, 7, DARK)
    trade.line(11, 3, 8, 7, DARK)
    trade.line(7, 7, 7, 12, DARK)
    trade.line(8, 7, 8, 12, DARK)
    trade.line(5, 8, 10, 8, DARK)
    trade.line(5, 10, 10, 10, DARK)
    icons.append(trade)
    return icons


ICONS = draw_icons()


def icon(index, x, y):
    """The pixel (x, y) of tool button picture index."""
    return ICONS[index].pixels[y][x] if 0 <= index < len(ICONS) else MASK


def skin(folder, layout, dark, light, skin_name):
    """One skin: its frame pictures and tool-bar pictures, and its colours
    ramped from dark to light."""
    os.makedirs(folder, exist_ok=True)
    height = 28
    bmp(os.path.join(folder, "lefttop.bmp"), 160, height, lambda x, y: ramp(dark, light, y / (height - 1)))
    bmp(os.path.join(folder, "righttop.bmp"), 120, height, lambda x, y: ramp(dark, light, y / (height - 1)))
    buttons = {"minnormal.bmp": "_", "maxnormal.bmp": "O", "restorenormal.bmp": "R", "closenormal.bmp": "X"}
    for name, mark in buttons.items():
        def pixel(x, y, mark=mark):
            on = {"_": y == 10 and 4 <= x <= 11, "O": (x in (4, 11) or y in (4, 11)) and 4 <= x <= 11 and 4 <= y <= 11,
                  "R": (x in (4, 10) or y in (6, 11)) and 4 <= x <= 10 and 6 <= y <= 11,
                  "X": (x == y or x + y == 15) and 4 <= x <= 11}[mark]
            return (255, 255, 255) if on else ramp(dark, light, 0.4)
        bmp(os.path.join(folder, name), 16, 16, pixel)
    bmp(os.path.join(folder, "toolbar.bmp"), 16 * 15, 16, lambda x, y: icon(x // 16, x % 16, y))
    bmp(os.path.join(folder, "leftbottom.bmp"), 40, 22, lambda x, y: ramp(dark, light, 0.2))
    bmp(os.path.join(folder, "rightbottom.bmp"), 40, 22, lambda x, y: ramp(dark, light, 0.6))
    ini = [
        "[GENERAL]",
        f"NAME={skin_name}",
        "[Color]",
        f"MenuText={colour((235, 240, 250))}",
        f"HighLightText={colour((255, 220, 90))}",
        f"CtrlBorder={colour((90, 120, 170))}",
        f"HotBackground={colour((70, 100, 150))}",
        f"CaptionText={colour((255, 255, 255))}",
        f"MenuDark={colour(dark)}",
        f"MenuLight={colour(light)}",
        f"ToolBarTop={colour(ramp(dark, light, 0.3))}",
        f"ToolBarBottom={colour(dark)}",
        f"ToolBarMask={colour(MASK)}",
        f"PageBarTop={colour(ramp(dark, light, 0.3))}",
        f"PageBarBottom={colour(dark)}",
        f"PageBarSelectedTop={colour(light)}",
        f"PageBarSelectedBottom={colour(ramp(dark, light, 0.5))}",
        f"PageBarNormalTop={colour(ramp(dark, light, 0.2))}",
        f"PageBarText={colour((220, 225, 235))}",
        f"PageBarHotText={colour((255, 255, 255))}",
        f"StatusCol={colour((90, 100, 130))}",
        f"StatusText={colour((220, 220, 220))}",
        f"StatusTextRed={colour((255, 60, 60))}",
        f"StatusTextGreen={colour((60, 220, 60))}",
        f"StatusTextYellow={colour((230, 200, 40))}",
        f"Splitter={colour(ramp(dark, light, 0.3))}",
        f"WindowBorderOuter={colour(dark)}",
        f"WindowBorderMiddle={colour(ramp(dark, light, 0.5))}",
        f"WindowBorderInner={colour(light)}",
        "[UI]",
        "ToolBarButtonWidth=28",
        "ToolBarButtonHeight=24",
        "StatusBarHeight=22",
    ]
    with open(os.path.join(folder, "skin.ini"), "wb") as f:
        f.write(("\r\n".join(ini) + "\r\n").encode("gbk"))


def about(path, dark, light):
    """A 100 x 100 emblem: a rising price line over a blue gradient."""
    def pixel(x, y):
        line = 80 - (x * 3) // 5 - (12 if 30 <= x < 60 else 0)
        if abs(y - line) <= 2 and 10 <= x < 90:
            return (255, 200, 40)
        if y >= 88 and 10 <= x < 90 and x % 8 < 5:
            return ramp(light, (255, 255, 255), 0.5)
        return ramp(dark, light, y / 99)
    bmp(path, 100, 100, pixel)


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else "."
    # Each skin its own colours, as its name says: a deep navy and a lighter
    # lake blue.
    looks = (("深蓝", (18, 36, 66), (70, 110, 160)), ("湖蓝", (16, 78, 104), (72, 160, 190)))
    os.makedirs(program, exist_ok=True)
    about(os.path.join(program, "about.bmp"), looks[0][1], looks[0][2])
    # The options dialog lists each layout's skins by number from 0 on.
    for layout in (0, 1):
        for number, (name, dark, light) in enumerate(looks):
            skin(os.path.join(program, "skin", str(layout), str(number)), layout, dark, light, name)


if __name__ == "__main__":
    main()
