#!/usr/bin/python3
"""Writes the sample reply workbook 自动回复配置.xlsx shipped beside the program (openpyxl).

Column A: the text a message is matched against (the cell contains the message);
column B: the reply. "$$" in a reply sends the album's first picture, "##name" sends the
file of that name from the phone's storage; anything else is sent as text."""
import os

from openpyxl import Workbook
from openpyxl.styles import Font

HERE = os.path.dirname(os.path.abspath(__file__))

RULES = [
    ("关键词（消息包含于此格即匹配）", "自动回复内容"),
    ("价格多少钱报价", "您好，最新价格表已更新，请问您需要哪款产品？"),
    ("资料说明书", "资料##价格表.pdf"),
    ("图片实拍", "请看实拍图$$"),
    ("你好在吗您好", "您好，在的，请问有什么可以帮您？"),
    ("地址在哪", "我们的地址是：XX市XX路88号，欢迎到店。"),
]


def main():
    book = Workbook()
    sheet = book.active
    sheet.title = "自动回复"
    for row in RULES:
        sheet.append(row)
    for cell in sheet[1]:
        cell.font = Font(bold=True)
    sheet.column_dimensions["A"].width = 32
    sheet.column_dimensions["B"].width = 48
    book.save(os.path.join(HERE, "自动回复配置.xlsx"))


if __name__ == "__main__":
    main()
