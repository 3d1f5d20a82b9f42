#!/usr/bin/python3
# The LaMa stand-in the template stealer's tests load, written with Debian's python3-onnx: the
# real input and output names and shapes, and an answer of flat grey, 0.5 (range 0..1) or 127.5
# (range 0..255), so every masked pixel comes back as grey 127 and every other pixel is left as
# it was. Both inputs are read (multiplied by zero) so that the runtime keeps them.
#
# With --pad-to, the file is padded to that many bytes with an unknown length-delimited field
# (number 1000), which model readers skip; its zero bytes are left as a hole in the file, so a
# file of the model table's size costs no disk.
#
# Usage: lama_stand_in.py OUT [--range unit|bytes] [--pad-to BYTES]
import argparse

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

parser = argparse.ArgumentParser()
parser.add_argument("out")
parser.add_argument("--range", choices=["unit", "bytes"], default="unit")
parser.add_argument("--pad-to", type=int)
args = parser.parse_args()

image = helper.make_tensor_value_info("image", TensorProto.FLOAT, [1, 3, 512, 512])
mask = helper.make_tensor_value_info("mask", TensorProto.FLOAT, [1, 1, 512, 512])
out = helper.make_tensor_value_info("output", TensorProto.FLOAT, [1, 3, 512, 512])
zero = numpy_helper.from_array(np.array([0.0], dtype=np.float32), "zero")
half = numpy_helper.from_array(np.array([0.5], dtype=np.float32), "half")
scale_value = 1.0 if args.range == "unit" else 255.0
scale = numpy_helper.from_array(np.array([scale_value], dtype=np.float32), "scale")
nodes = [
    helper.make_node("Mul", ["image", "zero"], ["i0"]),
    helper.make_node("Mul", ["mask", "zero"], ["m0"]),
    helper.make_node("Add", ["i0", "m0"], ["z"]),
    helper.make_node("Add", ["z", "half"], ["grey"]),
    helper.make_node("Mul", ["grey", "scale"], ["output"]),
]
graph = helper.make_graph(nodes, "lama", [image, mask], [out], [zero, half, scale])
model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
model.ir_version = 8
onnx.checker.check_model(model)
onnx.save(model, args.out)


def varint(n):
    b = bytearray()
    while True:
        low = n & 0x7F
        n >>= 7
        if n:
            b.append(low | 0x80)
        else:
            b.append(low)
            return bytes(b)


if args.pad_to is not None:
    data = open(args.out, "rb").read()
    for width in range(1, 10):
        length = args.pad_to - len(data) - 2 - width
        if len(varint(length)) == width:
            break
    with open(args.out, "wb") as f:
        f.write(data + b"\xc2\x3e" + varint(length))
        f.truncate(args.pad_to)
