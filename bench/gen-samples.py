"""Reads of a few families of sequences in several samples, for bench-otutab.

Usage: gen-samples.py OUT.fa SEQUENCES STYLE SEED, STYLE naming how each
header names its sample: sample (";sample=NAME;size=N"), barcodelabel
(";barcodelabel=NAME;size=N"), prefix ("NAME.K;size=N") or prefix-nosize
("NAME.K", every read counting 1).
"""
import random
import sys

path, count, style, seed = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
rng = random.Random(seed)
samples = ["S%02d" % i for i in range(rng.randint(3, 12))]
families = [''.join(rng.choice("ACGT") for _ in range(rng.randint(180, 260))) for _ in range(rng.randint(5, 40))]


def variant(sequence):
    bases = list(sequence)
    for _ in range(rng.choice([0, 0, 1, 2, 3, 8, 20])):
        at = rng.randrange(len(bases))
        bases[at] = rng.choice("ACGT")
    return ''.join(bases)


with open(path, "w") as out:
    for k in range(count):
        sample = rng.choice(samples)
        size = rng.choice([1, 1, 2, 3, 5, 12])
        if style == "sample":
            header = "r%d;sample=%s;size=%d" % (k, sample, size)
        elif style == "barcodelabel":
            header = "r%d;barcodelabel=%s;size=%d;" % (k, sample, size)
        elif style == "prefix":
            header = "%s.%d;size=%d" % (sample, k, size)
        else:
            header = "%s.%d" % (sample, k)
        out.write(">%s\n%s\n" % (header, variant(rng.choice(families))))
