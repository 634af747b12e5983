#!/usr/bin/python3
"""Builds the embedding models the tests and benchmarks run, into OUT_DIR.

    tests/models/make_test_models.py OUT_DIR

Run with Debian's /usr/bin/python3 (python3-onnx, python3-numpy). Everything
is generated from fixed seeds, so the files are the same on every machine.

  bag.onnx          every position's output row is the one-hot vector of
                    (token id mod 384): a window's pooled, normalised vector is
                    its histogram of ids mod 384, so a test can work out every
                    similarity exactly. A few hundred bytes.
  bert_int8.onnx    a small BERT-shaped encoder: the 30,522-token vocabulary,
                    hidden 384, 2 layers of 12 heads, feed-forward 1536,
                    random int8 weights and dynamically quantised activations
                    (DynamicQuantizeLinear -> MatMulInteger), output
                    last_hidden_state [1, n, 384].
  bert_int8.reference.json
                    {"cases": [{"ids": [...], "vector": [384 floats]}]}: the
                    pooled, normalised vectors numpy computes for a few inputs
                    with the same arithmetic.
  minilm_shape_int8.onnx
                    the same with 6 layers, the shape of the MiniLM-L6 model
                    the product ships with: what the benchmarks run.

Dynamic quantisation rounds each activation to one of 256 steps, so two
correct implementations whose floats differ in the last bit (an erf or a
layer norm computed another way) now and then round one activation
differently. The sublayers' weights are kept small beside the residual path
(as in trained encoders) so such a step moves the pooled vector by far less
than the 1e-4 the tests allow, while a wrong input, framing or pooling moves
it by much more.
  wrong_width.onnx  output [1, n, 383].
  pooled.onnx       output [1, 384] (already pooled).
  garbage.onnx      bytes that are not a model.
"""

import json
import math
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

DIMS = 384
OPSET = 17


def io_inputs():
    return [helper.make_tensor_value_info(name, TensorProto.INT64, ["batch", "sequence"])
            for name in ("input_ids", "attention_mask", "token_type_ids")]


def save(model, path):
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, path)


def one_hot_model(path, width):
    nodes = [
        helper.make_node("Mod", ["input_ids", "width"], ["bucket"]),
        helper.make_node("OneHot", ["bucket", "width", "on_off"], ["last_hidden_state"], axis=-1),
    ]
    inits = [numpy_helper.from_array(np.array(width, dtype=np.int64), "width"),
             numpy_helper.from_array(np.array([0.0, 1.0], dtype=np.float32), "on_off")]
    out = helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT,
                                        ["batch", "sequence", width])
    graph = helper.make_graph(nodes, "bag_of_ids", io_inputs(), [out], inits)
    save(helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)]), path)


def pooled_model(path):
    nodes = [
        helper.make_node("Mod", ["input_ids", "width"], ["bucket"]),
        helper.make_node("OneHot", ["bucket", "width", "on_off"], ["rows"], axis=-1),
        helper.make_node("ReduceSum", ["rows", "axis"], ["pooled"], keepdims=0),
    ]
    inits = [numpy_helper.from_array(np.array(DIMS, dtype=np.int64), "width"),
             numpy_helper.from_array(np.array([0.0, 1.0], dtype=np.float32), "on_off"),
             numpy_helper.from_array(np.array([1], dtype=np.int64), "axis")]
    out = helper.make_tensor_value_info("pooled", TensorProto.FLOAT, ["batch", DIMS])
    graph = helper.make_graph(nodes, "pooled", io_inputs(), [out], inits)
    save(helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)]), path)


# ---- the int8 encoder, built once as a graph and once in numpy ----

class Encoder:
    def __init__(self, rng, vocab=30522, hidden=DIMS, layers=6, heads=12, ffn=1536,
                 positions=512, gain=0.25):
        self.hidden, self.heads, self.layers = hidden, heads, layers
        self.word_q, self.word_scale = self.int8(rng, (vocab, hidden), 0.05)
        self.pos = (rng.standard_normal((positions, hidden)) * 0.02).astype(np.float32)
        self.typ = (rng.standard_normal((2, hidden)) * 0.02).astype(np.float32)
        self.ln0 = self.norm(rng, hidden)
        self.blocks = []
        for _ in range(layers):
            b = {}
            for name, shape in (("q", (hidden, hidden)), ("k", (hidden, hidden)),
                                ("v", (hidden, hidden)), ("o", (hidden, hidden)),
                                ("f1", (hidden, ffn)), ("f2", (ffn, hidden))):
                b[name] = self.int8(rng, shape, gain / math.sqrt(shape[0]))
                b[name + "_bias"] = (rng.standard_normal(shape[1]) * 0.02).astype(np.float32)
            b["ln1"] = self.norm(rng, hidden)
            b["ln2"] = self.norm(rng, hidden)
            self.blocks.append(b)

    @staticmethod
    def int8(rng, shape, std):
        w = rng.standard_normal(shape).astype(np.float32) * std
        scale = np.float32(np.abs(w).max() / 127.0)
        q = np.clip(np.round(w / scale), -127, 127).astype(np.int8)
        return q, scale

    @staticmethod
    def norm(rng, n):
        return ((1.0 + rng.standard_normal(n) * 0.05).astype(np.float32),
                (rng.standard_normal(n) * 0.02).astype(np.float32))

    # numpy, float32 throughout, the operators' own definitions

    @staticmethod
    def dyn_quant(x):
        lo = np.float32(min(0.0, float(x.min())))
        hi = np.float32(max(0.0, float(x.max())))
        scale = np.float32((hi - lo) / np.float32(255.0))
        if scale == 0:
            return np.zeros(x.shape, np.int32), np.float32(0), 0
        zp = int(np.clip(np.rint(np.float32(0) - lo / scale), 0, 255))
        q = np.clip(np.rint(x / scale) + zp, 0, 255).astype(np.int32)
        return q, scale, zp

    def qmatmul(self, x, w):
        q, bias = w
        wq, ws = q
        xq, xs, xzp = self.dyn_quant(x)
        acc = np.matmul(xq - xzp, wq.astype(np.int32))
        return acc.astype(np.float32) * np.float32(xs * ws) + bias

    @staticmethod
    def layer_norm(x, gb):
        g, b = gb
        mean = x.mean(axis=-1, keepdims=True, dtype=np.float32)
        d = x - mean
        var = (d * d).mean(axis=-1, keepdims=True, dtype=np.float32)
        return d / np.sqrt(var + np.float32(1e-12)) * g + b

    def forward(self, ids):
        ids = np.asarray(ids, dtype=np.int64)
        n = len(ids)
        x = self.word_q[ids].astype(np.float32) * self.word_scale
        x = x + self.pos[:n] + self.typ[0]
        x = self.layer_norm(x, self.ln0)
        hd = self.hidden // self.heads
        for b in self.blocks:
            def proj(name, inp):
                return self.qmatmul(inp, (b[name], b[name + "_bias"]))
            q = proj("q", x).reshape(n, self.heads, hd).transpose(1, 0, 2)
            k = proj("k", x).reshape(n, self.heads, hd).transpose(1, 2, 0)
            v = proj("v", x).reshape(n, self.heads, hd).transpose(1, 0, 2)
            s = np.matmul(q, k) * np.float32(1.0 / math.sqrt(hd))
            s = np.exp(s - s.max(axis=-1, keepdims=True))
            p = s / s.sum(axis=-1, keepdims=True)
            ctx = np.matmul(p, v).transpose(1, 0, 2).reshape(n, self.hidden)
            x = self.layer_norm(x + proj("o", ctx), b["ln1"])
            h = proj("f1", x)
            h = h * np.float32(0.5) * (np.float32(1.0) + erf(h / np.float32(math.sqrt(2.0))))
            x = self.layer_norm(x + proj("f2", h), b["ln2"])
        return x

    # the same computation as an ONNX graph

    def graph(self):
        nodes, inits = [], []
        counter = [0]

        def name(base):
            counter[0] += 1
            return f"{base}_{counter[0]}"

        def const(arr, base):
            n = name(base)
            inits.append(numpy_helper.from_array(np.asarray(arr), n))
            return n

        def node(op, inputs, **attrs):
            out = name(op.lower())
            nodes.append(helper.make_node(op, inputs, [out], **attrs))
            return out

        def qmatmul(x, w, bias):
            wq, ws = w
            xq, xs, xzp = name("xq"), name("xs"), name("xzp")
            nodes.append(helper.make_node("DynamicQuantizeLinear", [x], [xq, xs, xzp]))
            acc = node("MatMulInteger", [xq, const(wq, "w"), xzp, const(np.int8(0), "wzp")])
            f = node("Cast", [acc], to=TensorProto.FLOAT)
            scale = node("Mul", [xs, const(np.float32(ws), "ws")])
            return node("Add", [node("Mul", [f, scale]), const(bias, "bias")])

        def layer_norm(x, gb):
            return node("LayerNormalization", [x, const(gb[0], "gamma"), const(gb[1], "beta")],
                        axis=-1, epsilon=1e-12)

        word = node("Gather", [const(self.word_q, "word"), "input_ids"], axis=0)
        word = node("Mul", [node("Cast", [word], to=TensorProto.FLOAT),
                            const(np.float32(self.word_scale), "word_scale")])
        shape = node("Shape", ["input_ids"])
        n = node("Gather", [shape, const(np.array([1], np.int64), "one")], axis=0)
        pos = node("Slice", [const(self.pos, "pos"), const(np.array([0], np.int64), "zero"), n,
                             const(np.array([0], np.int64), "axis0")])
        typ = node("Gather", [const(self.typ, "type"), "token_type_ids"], axis=0)
        x = layer_norm(node("Add", [node("Add", [word, pos]), typ]), self.ln0)

        mask = node("Cast", ["attention_mask"], to=TensorProto.FLOAT)
        mask = node("Unsqueeze", [mask, const(np.array([1, 2], np.int64), "axes")])
        mask = node("Mul", [node("Sub", [const(np.float32(1.0), "one_f"), mask]),
                            const(np.float32(-10000.0), "neg")])

        hd = self.hidden // self.heads
        split = const(np.array([0, -1, self.heads, hd], np.int64), "split")
        merge = const(np.array([0, -1, self.hidden], np.int64), "merge")
        for b in self.blocks:
            def proj(nm, inp):
                return qmatmul(inp, b[nm], b[nm + "_bias"])
            q = node("Transpose", [node("Reshape", [proj("q", x), split])], perm=[0, 2, 1, 3])
            k = node("Transpose", [node("Reshape", [proj("k", x), split])], perm=[0, 2, 3, 1])
            v = node("Transpose", [node("Reshape", [proj("v", x), split])], perm=[0, 2, 1, 3])
            s = node("Mul", [node("MatMul", [q, k]), const(np.float32(1.0 / math.sqrt(hd)), "r")])
            p = node("Softmax", [node("Add", [s, mask])], axis=-1)
            ctx = node("Transpose", [node("MatMul", [p, v])], perm=[0, 2, 1, 3])
            ctx = node("Reshape", [ctx, merge])
            x = layer_norm(node("Add", [x, proj("o", ctx)]), b["ln1"])
            h = proj("f1", x)
            e = node("Erf", [node("Div", [h, const(np.float32(math.sqrt(2.0)), "sqrt2")])])
            h = node("Mul", [node("Mul", [h, const(np.float32(0.5), "half")]),
                             node("Add", [e, const(np.float32(1.0), "one_g")])])
            x = layer_norm(node("Add", [x, proj("f2", h)]), b["ln2"])
        nodes.append(helper.make_node("Identity", [x], ["last_hidden_state"]))
        out = helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT,
                                            ["batch", "sequence", self.hidden])
        graph = helper.make_graph(nodes, "bert_int8", io_inputs(), [out], inits)
        return helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)])


def erf(x):
    # numpy has no erf; math.erf per element in double, rounded back to float32.
    return np.vectorize(math.erf, otypes=[np.float64])(x.astype(np.float64)).astype(np.float32)


def pooled(rows):
    v = rows.astype(np.float64).sum(axis=0)
    norm = math.sqrt(float((v * v).sum()))
    return v / norm if norm > 0 else v


def main(argv):
    if len(argv) != 2:
        sys.exit("usage: make_test_models.py OUT_DIR")
    out = argv[1]
    os.makedirs(out, exist_ok=True)

    one_hot_model(os.path.join(out, "bag.onnx"), DIMS)
    one_hot_model(os.path.join(out, "wrong_width.onnx"), DIMS - 1)
    pooled_model(os.path.join(out, "pooled.onnx"))
    with open(os.path.join(out, "garbage.onnx"), "wb") as f:
        f.write(b"this is not an ONNX model\n" + bytes(range(256)) * 4)

    save(Encoder(np.random.default_rng(6), layers=6).graph(),
         os.path.join(out, "minilm_shape_int8.onnx"))
    enc = Encoder(np.random.default_rng(20240501), layers=2)
    save(enc.graph(), os.path.join(out, "bert_int8.onnx"))
    cases = []
    ids_rng = np.random.default_rng(7)
    for n in (0, 1, 9, 40, 126):
        body = [int(i) for i in ids_rng.integers(1000, 30522, size=n)]
        ids = [101] + body + [102]
        cases.append({"ids": ids, "vector": [float(c) for c in pooled(enc.forward(ids))]})
    with open(os.path.join(out, "bert_int8.reference.json"), "w") as f:
        json.dump({"cases": cases}, f)


if __name__ == "__main__":
    main(sys.argv)
