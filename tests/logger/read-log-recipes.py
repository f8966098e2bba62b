#!/usr/bin/env python3
"""The README's recipes for reading Log.csv, on real logs of pellomir-log
written in a point-decimal and in a comma-decimal locale: both give the same
17 columns of numbers.  read-log-recipes.py PELLOMIR_LOG"""
import math
import os
import subprocess
import sys
import tempfile

import pandas as pd


# The README's pandas recipe, word for word.
def read_log(path):
    with open(path, newline="") as log:
        names = log.readline().strip().replace('"', "").split(",")
    rows = pd.read_csv(path, sep=", ", engine="python", skiprows=1, header=None, names=names, dtype=str)
    return rows.apply(lambda column: column.str.replace(",", ".", regex=False).astype(float)).astype({"Row#": int})


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        # A comma-decimal locale of our own, as a user's system has one.
        subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", os.path.join(folder, "de_DE.UTF-8")], check=True)
        logs = {}
        for name, locale in (("point", "C.UTF-8"), ("comma", "de_DE.UTF-8")):
            env = {k: v for k, v in os.environ.items() if not k.startswith(("LC_", "LANG", "TARVIX_SIM_"))}
            env.update(LOCPATH=folder, LC_ALL=locale)
            path = os.path.join(folder, name + ".csv")
            subprocess.run([program, "-n", "5", "-p", "10ms", "-q", "-o", path], env=env, check=True)
            logs[name] = path
        with open(logs["comma"], newline="") as log:
            first_row = log.read().split("\r\n")[1]
        assert "," in first_row.split(", ")[1], "the comma log has no decimal commas: " + first_row

        # A scan that is not a number, as the program writes one, in a copy.
        odd = os.path.join(folder, "odd.csv")
        with open(logs["comma"], newline="") as log, open(odd, "w", newline="") as copy:
            copy.write(log.read() + "5, NaN, Inf, -Inf" + ", 0,0000" * 13 + "\r\n")
        tail = read_log(odd).iloc[5]
        assert tail["Row#"] == 5 and math.isnan(tail["Ch0"]) and tail["Ch1"] == math.inf and tail["Ch2"] == -math.inf, tail

        frames = {name: read_log(path) for name, path in logs.items()}
        for name, frame in frames.items():
            assert list(frame.columns) == ["Row#"] + ["Ch%X" % c for c in range(16)], (name, list(frame.columns))
            assert frame.shape == (5, 17), (name, frame.shape)
            assert list(frame["Row#"]) == [0, 1, 2, 3, 4], (name, list(frame["Row#"]))
            assert all(str(t).startswith(("float", "int")) for t in frame.dtypes), (name, frame.dtypes)
            assert all(not math.isnan(v) for v in frame.iloc[0]), (name, list(frame.iloc[0]))
        # Every value is the one written, whatever the separator.
        for name, path in logs.items():
            with open(path, newline="") as log:
                written = [line.split(", ") for line in log.read().split("\r\n")[1:] if line]
            for row, fields in enumerate(written):
                expected = [float(field.replace(",", ".")) for field in fields]
                assert list(frames[name].iloc[row]) == expected, (name, row, fields)

        # The spreadsheet's way in: one separator, the semicolon, for the
        # header and the rows alike, the decimal comma left for the import's
        # language to read.
        for name, path in logs.items():
            converted = subprocess.run(["sed", "-e", "1s/,/, /g", "-e", "s/, /;/g", path], check=True,
                                       capture_output=True, text=True).stdout
            lines = converted.splitlines()
            assert len(lines) == 6, (name, lines)
            assert all(len(line.split(";")) == 17 for line in lines), (name, lines[:2])
    print("read-log-recipes: both logs read alike")


main()
