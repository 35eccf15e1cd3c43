#!/usr/bin/env python3
"""Compares the clusterings of two UC files: cluster counts and the adjusted
Rand index of the two partitions over the sequences that both name."""

import sys
from collections import Counter


def partition(path):
    """Label -> cluster number, from the S and H records."""
    clusters = {}
    with open(path) as handle:
        for line in handle:
            fields = line.rstrip("\n").split("\t")
            if len(fields) >= 9 and fields[0] in ("S", "H"):
                clusters[fields[8]] = int(fields[1])
    return clusters


def pairs(count):
    return count * (count - 1) // 2


def adjustedrand(first, second):
    labels = [label for label in first if label in second]
    together = Counter((first[label], second[label]) for label in labels)
    rows = Counter(first[label] for label in labels)
    columns = Counter(second[label] for label in labels)
    index = sum(pairs(count) for count in together.values())
    rowpairs = sum(pairs(count) for count in rows.values())
    columnpairs = sum(pairs(count) for count in columns.values())
    expected = rowpairs * columnpairs / pairs(len(labels)) if len(labels) > 1 else 0.0
    maximum = (rowpairs + columnpairs) / 2
    if maximum == expected:
        return 1.0
    return (index - expected) / (maximum - expected)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: ari.py REFERENCE.uc OTHER.uc")
    reference, other = partition(sys.argv[1]), partition(sys.argv[2])
    common = sum(1 for label in reference if label in other)
    print(f"sequences {len(reference)} {len(other)} common {common}")
    print(f"clusters {len(set(reference.values()))} {len(set(other.values()))}")
    print(f"ari {adjustedrand(reference, other):.5f}")


if __name__ == "__main__":
    main()
