#!/usr/bin/env python3
"""Writes a dereplicated amplicon-like FASTA file for the clustering benchmark.

True haplotypes come either from families of related random sequences
(--families, lengths 250-450) or from real 16S rRNA genes, cut between the
515F/806R primer sites (--real FASTA). Reads are drawn from the haplotypes by a
skewed abundance, with substitutions, insertions, deletions and a share of
chimeras (two haplotypes joined at a random point). Identical reads are merged;
each distinct read becomes ">NAME_COUNT" (or ">NAME;size=COUNT" with --size),
most abundant first, as dereplication leaves them."""

import argparse
import random
import re
import sys
from collections import Counter

BASES = "ACGT"
IUPAC = {"A": "A", "C": "C", "G": "G", "T": "T", "R": "[AG]", "Y": "[CT]", "S": "[CG]", "W": "[AT]",
         "K": "[GT]", "M": "[AC]", "B": "[CGT]", "D": "[AGT]", "H": "[ACT]", "V": "[ACG]", "N": "[ACGT]"}
COMPLEMENT = {"A": "T", "C": "G", "G": "C", "T": "A", "R": "Y", "Y": "R", "S": "S", "W": "W", "K": "M",
              "M": "K", "B": "V", "V": "B", "D": "H", "H": "D", "N": "N"}
FORWARD_PRIMER = "GTGYCAGCMGCCGCGGTAA"   # 515F
REVERSE_PRIMER = "GGACTACNVGGGTWTCTAAT"  # 806R


def primerpattern(primer):
    return re.compile("".join(IUPAC[base] for base in primer))


def reversecomplement(primer):
    return "".join(COMPLEMENT[base] for base in reversed(primer))


def readfasta(path):
    name, parts = None, []
    with open(path) as handle:
        for line in handle:
            if line.startswith(">"):
                if name is not None:
                    yield name, "".join(parts).upper()
                name, parts = line[1:].split()[0], []
            else:
                parts.append(line.strip())
    if name is not None:
        yield name, "".join(parts).upper()


def realamplicons(path):
    """The distinct V4 regions (between the primers) of the genes in PATH."""
    forward = primerpattern(FORWARD_PRIMER)
    reverse = primerpattern(reversecomplement(REVERSE_PRIMER))
    amplicons = []
    seen = set()
    for _, sequence in readfasta(path):
        start = forward.search(sequence)
        if not start:
            continue
        end = reverse.search(sequence, start.end())
        if not end:
            continue
        amplicon = sequence[start.end():end.start()]
        if set(amplicon) <= set(BASES) and amplicon not in seen:
            seen.add(amplicon)
            amplicons.append(amplicon)
    return amplicons


def mutate(rng, sequence, substitution, indel):
    out = []
    for base in sequence:
        roll = rng.random()
        if roll < indel / 2:
            continue  # deletion
        if roll < indel:
            out.append(rng.choice(BASES))  # insertion before the base
        if rng.random() < substitution:
            base = rng.choice(BASES.replace(base, ""))
        out.append(base)
    return "".join(out)


def familyhaplotypes(rng, families, haplotypes):
    """Families of random roots (250-450 bases); members diverge 0-14% from their root."""
    roots = ["".join(rng.choice(BASES) for _ in range(rng.randint(250, 450))) for _ in range(families)]
    result = []
    for index in range(haplotypes):
        root = roots[index % families]
        divergence = rng.uniform(0.0, 0.14)
        result.append(mutate(rng, root, divergence * 0.9, divergence * 0.1))
    return result


def drawreads(rng, haplotypes, reads, errorrate, chimerarate):
    weights = [rng.lognormvariate(0, 1.5) for _ in haplotypes]
    picks = rng.choices(range(len(haplotypes)), weights=weights, k=reads)
    counts = Counter()
    for pick in picks:
        template = haplotypes[pick]
        if rng.random() < chimerarate:
            other = haplotypes[rng.randrange(len(haplotypes))]
            cut = rng.randint(len(template) // 4, 3 * len(template) // 4)
            template = template[:cut] + other[cut:]
        counts[mutate(rng, template, errorrate, errorrate / 10)] += 1
    return counts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--reads", type=int, default=200000, help="reads before dereplication")
    parser.add_argument("--haplotypes", type=int, default=400)
    parser.add_argument("--families", type=int, default=60)
    parser.add_argument("--real", help="FASTA of 16S genes to take the haplotypes from")
    parser.add_argument("--amplicons", action="store_true",
                        help="with --real: write the distinct real amplicons themselves, no reads")
    parser.add_argument("--error", type=float, default=0.005, help="substitution rate per base")
    parser.add_argument("--chimeras", type=float, default=0.02)
    parser.add_argument("--size", action="store_true", help="write ;size=N instead of _N")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("output")
    options = parser.parse_args()

    rng = random.Random(options.seed)
    if options.real and options.amplicons:
        amplicons = realamplicons(options.real)
        with open(options.output, "w") as out:
            for number, sequence in enumerate(amplicons, 1):
                out.write(f">Amplicon{number}_1\n{sequence}\n")
        print(f"{options.output}: {len(amplicons)} distinct real amplicons", file=sys.stderr)
        return
    if options.real:
        haplotypes = realamplicons(options.real)
        rng.shuffle(haplotypes)
        haplotypes = haplotypes[:options.haplotypes]
    else:
        haplotypes = familyhaplotypes(rng, options.families, options.haplotypes)
    counts = drawreads(rng, haplotypes, options.reads, options.error, options.chimeras)
    ordered = sorted(counts.items(), key=lambda item: (-item[1], item[0]))
    with open(options.output, "w") as out:
        for number, (sequence, count) in enumerate(ordered, 1):
            header = f"Uniq{number};size={count}" if options.size else f"Uniq{number}_{count}"
            out.write(f">{header}\n{sequence}\n")
    print(f"{options.output}: {len(ordered)} distinct reads from {options.reads} reads of "
          f"{len(haplotypes)} haplotypes", file=sys.stderr)


if __name__ == "__main__":
    main()
