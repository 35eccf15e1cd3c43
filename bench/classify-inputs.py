#!/usr/bin/env python3
"""The inputs of bench/bench-classify, made from real references with lineages.

Usage: classify-inputs.py OUT-FOLDER Q2-DATA-FOLDER GOLD-FASTA [SSU-FASTA] [COPIES]

Writes, for each reference NAME (q2: the sequences and taxonomy.tsv of the
test data of Debian's q2-feature-classifier, V4 amplicons with Greengenes
lineages; gold: the full-length 16S rRNA genes of Debian's
microbiomeutil-data whose headers carry a lineage):
  NAME-ref.fa       the reference in the tax= layout, one sequence in ten
                    held out;
  NAME-queries.fa   COPIES copies of each held-out sequence, each with about
                    one base in a hundred changed (substitutions, now and then
                    an insertion or a deletion);
and for q2 also q2-ref-table.fa and q2-ref-table.tsv, the same reference as a
FASTA file and its QIIME 2 taxonomy table. With SSU-FASTA (the small-subunit
rRNA genes of Debian's ncbi-rrna-data, which have no lineages, only titles),
also ssu: a large reference of 60,000 of them named by a genus, the first
word of the title, below ranks made of its first letters (d:D-A, p:P-Ac,
...): for the time and memory of a reference of that size, and the genus's
agreement; and one query for each of the first 2,000 held out.
"""
import os
import random
import sys

RANKS = "dpcofgs"


def readfasta(path):
    entries, header, lines = [], None, []
    with open(path) as handle:
        for line in handle:
            line = line.rstrip("\n")
            if line.startswith(">"):
                if header is not None:
                    entries.append((header, "".join(lines)))
                header, lines = line[1:], []
            else:
                lines.append(line.strip())
    if header is not None:
        entries.append((header, "".join(lines)))
    return entries


def mutate(rng, sequence, rate):
    out = []
    for base in sequence:
        roll = rng.random()
        if roll < rate * 0.9:
            out.append(rng.choice([b for b in "ACGT" if b != base]))
        elif roll < rate * 0.95:
            continue
        elif roll < rate:
            out.append(base)
            out.append(rng.choice("ACGT"))
        else:
            out.append(base)
    return "".join(out)


def greengenes(taxon):
    """'k__Bacteria; p__Firmicutes; g__; s__' as (rank, name) pairs, unnamed ranks left out."""
    pairs = []
    for piece in taxon.split(";"):
        piece = piece.strip()
        if len(piece) > 3 and piece[1:3] == "__":
            pairs.append((piece[0], piece[3:]))
    return pairs


def placed(lineage):
    """'Bacteria; Firmicutes; ...' as (rank, name) pairs by their places."""
    names = [name.strip() for name in lineage.split(";") if name.strip()]
    return list(zip(RANKS, names))


def taxfield(pairs):
    return ",".join("%s:%s" % (rank, name.replace(",", "_")) for rank, name in pairs)


def ssugenus(header):
    words = header.split()
    if len(words) < 2 or not words[1][:1].isupper() or not words[1].isalpha() or words[1] in ("Uncultured", "Candidatus"):
        return None
    return words[1]


def writesets(folder, name, entries, copies, rng, queries=None):
    """ENTRIES: (label, sequence, pairs). Writes NAME-ref.fa and NAME-queries.fa; returns the held-in entries."""
    held = [entry for i, entry in enumerate(entries) if i % 10 == 5]
    kept = [entry for i, entry in enumerate(entries) if i % 10 != 5]
    with open(os.path.join(folder, name + "-ref.fa"), "w") as out:
        for label, sequence, pairs in kept:
            out.write(">%s;tax=%s;\n%s\n" % (label, taxfield(pairs), sequence))
    with open(os.path.join(folder, name + "-queries.fa"), "w") as out:
        for label, sequence, _ in held[:queries]:
            for copy in range(copies):
                out.write(">%s_%d\n%s\n" % (label, copy, mutate(rng, sequence, 0.01)))
    return kept


def main():
    folder, q2data, gold = sys.argv[1:4]
    ssu = sys.argv[4] if len(sys.argv) > 4 else ""
    copies = int(sys.argv[5]) if len(sys.argv) > 5 else 20
    rng = random.Random(25)
    taxonomy = {}
    with open(os.path.join(q2data, "taxonomy.tsv")) as handle:
        for line in handle:
            fields = line.rstrip("\n").split("\t")
            if len(fields) >= 2 and fields[0] != "Feature ID":
                taxonomy[fields[0]] = fields[1]
    q2 = []
    for header, sequence in readfasta(os.path.join(q2data, "se-dna-sequences.fasta")):
        label = header.split()[0]
        pairs = greengenes(taxonomy.get(label, ""))
        if pairs:
            q2.append((label, sequence.upper(), pairs))
    kept = writesets(folder, "q2", q2, copies, rng)
    with open(os.path.join(folder, "q2-ref-table.fa"), "w") as fasta, open(
        os.path.join(folder, "q2-ref-table.tsv"), "w"
    ) as table:
        table.write("Feature ID\tTaxon\n")
        for label, sequence, _ in kept:
            fasta.write(">%s\n%s\n" % (label, sequence))
            table.write("%s\t%s\n" % (label, taxonomy[label]))
    full = []
    for header, sequence in readfasta(gold):
        fields = header.split("\t")
        if len(fields) >= 4 and ";" in fields[-1]:
            full.append((fields[0], sequence.upper().replace("U", "T"), placed(fields[-1])))
    writesets(folder, "gold", full, copies, rng)
    if ssu:
        named = []
        for header, sequence in readfasta(ssu):
            genus = ssugenus(header)
            if genus and len(sequence) >= 1200:
                ranks = [("d", "D-"), ("p", "P-"), ("c", "C-"), ("o", "O-"), ("f", "F-")]
                pairs = [(rank, prefix + genus[: i + 1]) for i, (rank, prefix) in enumerate(ranks)] + [("g", genus)]
                named.append((header.split()[0].replace("|", "_"), sequence.upper(), pairs))
        step = max(1, len(named) // 60000)
        writesets(folder, "ssu", named[::step][:60000], 1, rng, 2000)


if __name__ == "__main__":
    main()
