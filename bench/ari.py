#!/usr/bin/env python3
"""Compares two clusterings: cluster counts and the adjusted Rand index of the
two partitions over the sequences that both name. Each file is a UC table or,
told by its name, the clusters of another clusterer: NAME.clstr (cd-hit-est),
NAME.otumap (sumaclust's OTU map: a cluster a line, its labels tab separated)
or NAME.tsv (MMseqs2's representative and member, a pair a line)."""

import sys
from collections import Counter


def ucpartition(handle):
    """Label -> cluster number, from the S and H records."""
    clusters = {}
    for line in handle:
        fields = line.rstrip("\n").split("\t")
        if len(fields) >= 9 and fields[0] in ("S", "H"):
            clusters[fields[8]] = int(fields[1])
    return clusters


def clstrpartition(handle):
    """Label -> cluster number, from '>Cluster N' and its '0\t250nt, >LABEL... *' lines."""
    clusters, cluster = {}, -1
    for line in handle:
        if line.startswith(">Cluster"):
            cluster += 1
        elif ">" in line:
            clusters[line.split(">", 1)[1].rsplit("...", 1)[0]] = cluster
    return clusters


def otumappartition(handle):
    clusters = {}
    for number, line in enumerate(handle):
        for label in line.rstrip("\n").split("\t"):
            clusters[label] = number
    return clusters


def tsvpartition(handle):
    clusters, numbers = {}, {}
    for line in handle:
        representative, member = line.rstrip("\n").split("\t")[:2]
        clusters[member] = numbers.setdefault(representative, len(numbers))
    return clusters


def partition(path):
    """Label -> cluster number, in the format that the file's name tells."""
    readers = {".clstr": clstrpartition, ".otumap": otumappartition, ".tsv": tsvpartition}
    reader = next((reader for suffix, reader in readers.items() if path.endswith(suffix)), ucpartition)
    with open(path) as handle:
        return reader(handle)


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
        sys.exit("usage: ari.py REFERENCE OTHER")
    reference, other = partition(sys.argv[1]), partition(sys.argv[2])
    common = sum(1 for label in reference if label in other)
    print(f"sequences {len(reference)} {len(other)} common {common}")
    print(f"clusters {len(set(reference.values()))} {len(set(other.values()))}")
    print(f"ari {adjustedrand(reference, other):.5f}")


if __name__ == "__main__":
    main()
