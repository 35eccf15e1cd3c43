#!/usr/bin/env python3
"""Writes a dereplicated amplicon-like FASTA file for the clustering benchmark.

True haplotypes come either from families of related random sequences
(--families, lengths 250-450) or from real rRNA genes, cut between the primer
sites of the V4 region (--real FASTA): 515F/806R for 16S genes, and
TAReuk454FWD1/TAReukREV3 for the 18S genes of eukaryotes; with --whole, the
genes whole (long reads of full-length genes). Reads are drawn from
the haplotypes by a skewed abundance, with substitutions, insertions, deletions
and a share of chimeras (two haplotypes joined at a random point). Identical
reads are merged; each distinct read becomes ">NAME_COUNT" (or
">NAME;size=COUNT" with --size), most abundant first, as dereplication leaves
them.

With --amplicons, the distinct real amplicons themselves are written instead
(--count of them at most, drawn at random), each with an abundance drawn from
the same skewed distribution, and --copies more of each with --copyerror
substitutions per base (abundance 1), or with --copyerrormax a rate drawn for each copy between the
two."""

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
PRIMERS = [("GTGYCAGCMGCCGCGGTAA", "GGACTACNVGGGTWTCTAAT"),  # 515F, 806R (16S)
           ("CCAGCASCYGCGGTAATTCC", "ACTTTCGTTCTTGATYRA")]   # TAReuk454FWD1, TAReukREV3 (18S)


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
    """The distinct V4 regions (between the primers) of the genes in PATH, of at
    least 100 bases, in file order."""
    pairs = [(primerpattern(forward), primerpattern(reversecomplement(reverse))) for forward, reverse in PRIMERS]
    amplicons = []
    seen = set()
    for _, sequence in readfasta(path):
        for forward, reverse in pairs:
            start = forward.search(sequence)
            if not start:
                continue
            end = reverse.search(sequence, start.end())
            if not end:
                continue
            amplicon = sequence[start.end():end.start()]
            if len(amplicon) >= 100 and set(amplicon) <= set(BASES) and amplicon not in seen:
                seen.add(amplicon)
                amplicons.append(amplicon)
    return amplicons


def abundance(rng):
    return max(1, int(rng.lognormvariate(0, 1.5)))


def substituted(rng, sequence, rate):
    return "".join(rng.choice(BASES.replace(base, "")) if rng.random() < rate else base for base in sequence)


def writeamplicons(options, rng):
    """The real amplicons with drawn abundances, and their copies."""
    amplicons = realamplicons(options.real)
    if options.count and len(amplicons) > options.count:
        rng.shuffle(amplicons)
        amplicons = amplicons[:options.count]
    separator = ";size=" if options.size else "_"
    written = 0
    with open(options.output, "w") as out:
        for number, sequence in enumerate(amplicons, 1):
            out.write(f">Amplicon{number}{separator}{abundance(rng)}\n{sequence}\n")
            for copy in range(1, options.copies + 1):
                rate = options.copyerror
                if options.copyerrormax is not None:
                    rate = rng.uniform(options.copyerror, options.copyerrormax)
                out.write(f">Amplicon{number}c{copy}{separator}1\n{substituted(rng, sequence, rate)}\n")
            written += 1 + options.copies
    print(f"{options.output}: {written} sequences from {len(amplicons)} distinct real amplicons", file=sys.stderr)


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
    parser.add_argument("--whole", action="store_true",
                        help="with --real: the haplotypes are the genes whole (nucleotides alone), not amplicons")
    parser.add_argument("--amplicons", action="store_true",
                        help="with --real: write the distinct real amplicons themselves, no reads")
    parser.add_argument("--count", type=int, default=0, help="with --amplicons: at most this many (0: all)")
    parser.add_argument("--copies", type=int, default=0, help="with --amplicons: copies of each")
    parser.add_argument("--copyerror", type=float, default=0.01, help="substitutions per base of a copy")
    parser.add_argument("--copyerrormax", type=float,
                        help="with --copies: each copy's rate drawn between --copyerror and this")
    parser.add_argument("--error", type=float, default=0.005, help="substitution rate per base")
    parser.add_argument("--chimeras", type=float, default=0.02)
    parser.add_argument("--size", action="store_true", help="write ;size=N instead of _N")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("output")
    options = parser.parse_args()

    rng = random.Random(options.seed)
    if options.real and options.amplicons:
        writeamplicons(options, rng)
        return
    if options.real and options.whole:
        haplotypes = [sequence for _, sequence in readfasta(options.real) if set(sequence) <= set(BASES)]
        rng.shuffle(haplotypes)
        haplotypes = haplotypes[:options.haplotypes]
    elif options.real:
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
