#!/usr/bin/env python3
"""Compares two FASTQ files of merged pairs, ours and the reference's, by the
reads' labels (the header's first word, before any ";"): prints the counts,
their ratio, and the shares of the pairs that both merged to the same
sequence and to the same sequence and qualities, as
"OURS REFERENCE BOTH SAMESEQUENCE SAMEQUALITY"."""

import sys


def merged(path):
    reads = {}
    with open(path) as handle:
        while True:
            header = handle.readline()
            if not header:
                return reads
            bases = handle.readline().strip()
            handle.readline()
            quality = handle.readline().strip()
            reads[header[1:].split()[0].split(";")[0]] = (bases, quality)


def main():
    ours, reference = merged(sys.argv[1]), merged(sys.argv[2])
    both = ours.keys() & reference.keys()
    sequence = sum(ours[label][0] == reference[label][0] for label in both)
    quality = sum(ours[label] == reference[label] for label in both)
    print(len(ours), len(reference), len(both), sequence / max(len(both), 1), quality / max(len(both), 1))


if __name__ == "__main__":
    main()
