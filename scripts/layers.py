#!/usr/bin/env python3
# The one reader of scripts/layers.txt: the order of the layers and the
# layer of each file (docs/ARCHITECTURE.md, "Layers"). scripts/gen-docs
# imports it; scripts/check-layers, scripts/check-links and the build
# (cmake/kivo.cmake) run it and read what it prints, so the file's form and
# what a pattern matches are decided here only.
#
# The file: "layer NAME" lines give the order, lowest first; every other
# line, "PATTERN LAYER", maps the paths the shell pattern matches (relative
# to the repository; "*" matches any run of characters, "/" too) to a
# layer named by a "layer" line; the first pattern that matches a path
# decides. "#" starts a comment; blank lines are skipped.
#
# Usage: scripts/layers.py order [REPOSITORY]
#          one line a layer, lowest first: RANK<TAB>LAYER
#        scripts/layers.py map [REPOSITORY]
#          for each path on standard input (relative to the repository),
#          RANK<TAB>LAYER<TAB>PATH, or -1<TAB>-<TAB>PATH when no pattern
#          takes it
# A fault in the file exits 2, naming its line.
import fnmatch
import os
import sys

FILE = "scripts/layers.txt"


class LayersError(Exception):
    pass


class Layers:
    """scripts/layers.txt: the order of the layers and the layer of each file."""

    def __init__(self, root):
        self.root = root
        self.order = []  # layer names, lowest first
        self.patterns = []  # (pattern, layer), first match decides
        with open(os.path.join(root, FILE), encoding="utf-8") as f:
            lines = f.read().splitlines()
        for n, line in enumerate(lines, 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            if len(words) != 2:
                raise LayersError("%s:%d: neither \"layer NAME\" nor \"PATTERN LAYER\"" % (FILE, n))
            if words[0] == "layer":
                if words[1] in self.order:
                    raise LayersError("%s:%d: the layer %s is named twice" % (FILE, n, words[1]))
                self.order.append(words[1])
            elif words[1] not in self.order:
                raise LayersError("%s:%d: %s maps to %s, which no \"layer\" line before it names"
                                  % (FILE, n, words[0], words[1]))
            else:
                self.patterns.append((words[0], words[1]))
        self._folders = None

    def match(self, path):
        """The index of the first pattern that takes path, or None."""
        for i, (pattern, _) in enumerate(self.patterns):
            if fnmatch.fnmatchcase(path, pattern):
                return i
        return None

    def layer_of(self, path):
        """The layer of path, or None."""
        i = self.match(path)
        return None if i is None else self.patterns[i][1]

    def rank(self, layer):
        return self.order.index(layer)

    # The folders, for the docs: every folder of src/, and tools/ whole,
    # with a file some pattern maps; the layers of its files, and the first
    # pattern line that takes one of them.
    @property
    def folders(self):
        if self._folders is None:
            self._folders = {}  # folder -> {"layers": set, "first": index}
            src = os.path.join(self.root, "src")
            candidates = ["src/" + d for d in sorted(os.listdir(src)) if os.path.isdir(os.path.join(src, d))]
            for folder in candidates + ["tools"]:
                for dirpath, _, files in os.walk(os.path.join(self.root, folder)):
                    for name in files:
                        rel = os.path.relpath(os.path.join(dirpath, name), self.root)
                        hit = self.match(rel)
                        if hit is None:
                            continue
                        info = self._folders.setdefault(folder, {"layers": set(), "first": hit})
                        info["layers"].add(self.patterns[hit][1])
                        info["first"] = min(info["first"], hit)
        return self._folders

    def folder_key(self, folder):
        info = self.folders[folder]
        return (min(self.rank(l) for l in info["layers"]), info["first"], folder)

    def in_order(self):
        """The folders, lowest layer first, in the order layers.txt lists them."""
        return sorted(self.folders, key=self.folder_key)

    def folders_of(self, layer):
        return [f for f in self.in_order() if layer in self.folders[f]["layers"]]

    def layer_of_folder(self, folder):
        """The folder's one layer, or its layers joined by " and "."""
        return " and ".join(sorted(self.folders[folder]["layers"], key=self.rank))


def main(argv):
    if len(argv) not in (1, 2) or argv[0] not in ("order", "map"):
        sys.stderr.write("usage: scripts/layers.py order|map [REPOSITORY]\n")
        return 2
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    try:
        layers = Layers(root)
    except (LayersError, OSError) as e:
        sys.stderr.write("layers: %s\n" % e)
        return 2
    out = []
    if argv[0] == "order":
        out = ["%d\t%s" % (i, l) for i, l in enumerate(layers.order)]
    else:
        for path in sys.stdin.read().splitlines():
            if not path:
                continue
            layer = layers.layer_of(path)
            rank = -1 if layer is None else layers.rank(layer)
            out.append("%d\t%s\t%s" % (rank, layer or "-", path))
    sys.stdout.write("".join(line + "\n" for line in out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
