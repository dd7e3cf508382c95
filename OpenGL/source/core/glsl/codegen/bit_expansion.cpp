// Bit, integer and packing built-ins: frexp and ldexp by exponent-field
// arithmetic, the unit-range and half-float pack and unpack functions, the
// carry and extended-multiply functions, bit-field extract and insert and
// findMSB.
#include "OpenGL/source/core/glsl/code_generator_operands.h"
#include "OpenGL/source/core/glsl/codegen/expansion_temporary.h"
#include "OpenGL/source/core/glsl/codegen/shader_code_generator.h"

namespace {

CodegenValue Uint(uint32_t v) {
    return CodegenValue::Immediate(kCodegenUnsigned, v);
}
CodegenValue Int(uint32_t v) {
    return CodegenValue::Immediate(kCodegenInt, v);
}
CodegenValue Float(uint32_t bits) {
    return CodegenValue::Immediate(kCodegenFloat, bits);
}

// A view reading one component in all four places.
CodegenValue Replicated(const CodegenValue& v, int32_t c) {
    CodegenValue r = v;
    for (int32_t& s : r.selectors) s = c;
    return r;
}

// A view writing one component.
CodegenValue Only(const CodegenValue& v, uint32_t c) {
    CodegenValue r = v;
    for (uint32_t i = 0; i < 4; ++i) r.enables[i] = i == c;
    return r;
}

}  // namespace

int32_t ShaderCodeGenerator::EmitBitBuiltin(int32_t code, CodegenValue* result,
                                            CodegenValueList& args, ILOperandDesc* d) {
    auto temp = [&](ExpansionTemporary* t, int32_t type, uint32_t components) {
        RegisterDescriptor shape;
        shape.componentType = type;
        shape.componentCount = static_cast<int32_t>(components);
        return t->Declare(resources_, shape, nullptr, components);
    };
    auto bin = [&](int32_t c, CodegenValue* r, CodegenValue a, CodegenValue b) {
        return EmitBinaryOperation(c, r, &a, &b);
    };
    auto un = [&](int32_t c, CodegenValue* r, CodegenValue a) {
        return EmitUnaryOperation(c, r, &a);
    };
    auto call = [&](int32_t c, CodegenValue* r, std::initializer_list<CodegenValue> list) {
        CodegenValueList fresh(list);
        return EmitBuiltinCall(c, r, &fresh);
    };
    const size_t n = args.size();
    switch (code) {
        case 228: {  // frexp(x, out e)
            if (n < 2) return 3;
            const uint32_t width = args[0].componentCount;
            ExpansionTemporary b, s, f, e;
            for (auto [t, type] : {std::pair{&b, kCodegenInt},
                                   {&s, kCodegenInt},
                                   {&f, kCodegenUnsigned},
                                   {&e, kCodegenInt}})
                if (int32_t st = temp(t, type, width)) return st;
            int32_t st = un(25, &b.destination, args[0]);
            if (st == 0) st = bin(62, &s.destination, b.source, Uint(0x7FFFFFFF));
            if (st == 0) st = bin(62, &f.destination, b.source, Int(0x7F800000));
            if (st == 0) st = bin(61, &f.destination, f.source, Int(23));
            if (st == 0) st = un(25, &e.destination, f.source);
            if (st == 0) st = bin(57, &e.destination, e.source, Int(126));
            if (st == 0) st = bin(62, &b.destination, b.source, Int(0x807FFFFF));
            if (st == 0) st = bin(63, &b.destination, b.source, Int(0x3F000000));
            const CodegenValue& zero = CodeGeneratorConstantValue(kConstZeroInt);
            const ILOperandDesc& zd = ConstantOperand(kOperandZeroInt);
            ILOperandDesc ed;
            if (st == 0) st = resources_->TranslateRegister(args[1].registerId, &ed);
            if (st == 0)
                st = EmitSimple(
                    4, &args[1], &ed,
                    {{&s.source, &s.desc}, {&zero, &zd}, {&zero, &zd}, {&e.source, &e.desc}}, 2);
            if (st == 0)
                st = EmitSimple(
                    4, result, &d[0],
                    {{&s.source, &s.desc}, {&zero, &zd}, {&zero, &zd}, {&b.source, &b.desc}}, 2);
            return st;
        }
        case 229: {  // ldexp(x, e)
            // The exponent field of x plus e, written back in place: a
            // factor 2^e would leave the float range long before the result
            // does. A field that falls to 0 or below gives zero, one that
            // reaches 255 infinity, both with x's sign; zeros, denormals,
            // infinities and NaNs (field 0 or 255) are returned as they are.
            if (n < 2) return 3;
            const uint32_t width = args[0].componentCount;
            ExpansionTemporary b, field, sum, out, part, sign;
            for (ExpansionTemporary* t : {&b, &field, &sum, &out, &part, &sign})
                if (int32_t st = temp(t, kCodegenInt, width)) return st;
            int32_t st = un(25, &b.destination, args[0]);
            if (st == 0) st = bin(61, &field.destination, b.source, Int(23));
            if (st == 0) st = bin(62, &field.destination, field.source, Int(0xFF));
            if (st == 0) st = bin(34, &sum.destination, field.source, args[1]);
            if (st == 0) st = bin(62, &out.destination, b.source, Int(0x807FFFFF));
            if (st == 0) st = bin(60, &part.destination, sum.source, Int(23));
            if (st == 0) st = bin(63, &out.destination, out.source, part.source);
            if (st == 0) st = bin(62, &sign.destination, b.source, Int(0x80000000));
            if (st == 0) st = bin(63, &part.destination, sign.source, Int(0x7F800000));
            // (a kind b) ? then : otherwise, signed, into out.
            auto select = [&](const ExpansionTemporary& a, uint32_t b, int32_t kind,
                              const ExpansionTemporary& then, const ExpansionTemporary& otherwise) {
                const CodegenValue limit = Int(b);
                ILOperandDesc ld;
                if (int32_t s = resources_->MakeSourceOperand(limit, &ld)) return s;
                return EmitSimple(5, &out.destination, &out.desc,
                                  {{&a.source, &a.desc},
                                   {&limit, &ld},
                                   {&then.source, &then.desc},
                                   {&otherwise.source, &otherwise.desc}},
                                  kind);
            };
            if (st == 0) st = select(sum, 0, 6, sign, out);
            if (st == 0) st = select(sum, 255, 3, part, out);
            if (st == 0) st = select(field, 0, 2, b, out);
            if (st == 0) st = select(field, 255, 2, b, out);
            out.source.componentType = kCodegenFloat;
            if (st == 0) st = un(25, result, out.source);
            return st;
        }
        case 230:
        case 231:
        case 232:
        case 233: {
            if (n < 1) return 3;
            const bool signedField = code == 231 || code == 233;
            const bool halves = code <= 231;
            static constexpr uint32_t kScale[4] = {0x477FFF00, 0x46FFFE00, 0x437F0000, 0x42FE0000};
            const uint32_t width = args[0].componentCount;
            ExpansionTemporary w, lo, hi, scale, i, u, m[4];
            for (ExpansionTemporary* t : {&w, &lo, &hi, &scale})
                if (int32_t st = temp(t, kCodegenFloat, width)) return st;
            if (int32_t st = temp(&i, kCodegenInt, width)) return st;
            if (int32_t st = temp(&u, kCodegenUnsigned, width)) return st;
            for (auto& t : m)
                if (int32_t st = temp(&t, kCodegenUnsigned, 1)) return st;
            int32_t st = un(25, &hi.destination, Float(0x3F800000));
            if (st == 0) st = un(25, &lo.destination, Float(signedField ? 0xBF800000 : 0));
            if (st == 0) st = un(25, &scale.destination, Float(kScale[code - 230]));
            if (st == 0) st = call(96, &w.destination, {args[0], lo.source, hi.source});
            if (st == 0) st = bin(52, &w.destination, w.source, scale.source);
            if (st == 0) st = call(221, &w.destination, {w.source});
            if (signedField) {
                if (st == 0) st = un(9, &i.destination, w.source);
                if (st == 0) st = un(25, &u.destination, i.source);
            } else if (st == 0) {
                st = un(10, &u.destination, w.source);
            }
            if (st == 0) st = bin(62, &u.destination, u.source, Uint(halves ? 0xFFFF : 0xFF));
            CodegenValue m0 = Only(m[0].destination, 0);
            if (st == 0) st = un(25, &m0, Replicated(u.source, 0));
            const uint32_t fields = halves ? 2 : 4;
            for (uint32_t k = 1; k < fields && st == 0; ++k) {
                CodegenValue mk = Only(m[k].destination, 0);
                st = bin(60, &mk, Replicated(u.source, static_cast<int32_t>(k)),
                         Int((halves ? 16 : 8) * k));
            }
            // The fields are gathered in channel x and replicated, so the
            // result can land in whichever channel its destination names.
            for (uint32_t k = 1; k < fields && st == 0; ++k)
                st = bin(63, k + 1 == fields ? result : &m0, Replicated(m[0].source, 0),
                         Replicated(m[k].source, 0));
            return st;
        }
        case 234:
        case 235:
        case 236:
        case 237: {
            if (n < 1) return 3;
            const bool signedField = code == 235 || code == 237;
            const bool halves = code <= 235;
            static constexpr uint32_t kScale[4] = {0x477FFF00, 0x46FFFE00, 0x437F0000, 0x42FE0000};
            ExpansionTemporary f, lo, hi, scale, s, p, q;
            for (ExpansionTemporary* t : {&f, &lo, &hi, &scale})
                if (int32_t st = temp(t, kCodegenFloat, 4)) return st;
            if (int32_t st = temp(&s, kCodegenInt, 4)) return st;
            if (int32_t st = temp(&p, kCodegenUnsigned, 4)) return st;
            if (int32_t st = temp(&q, kCodegenUnsigned, 1)) return st;
            const CodegenValue& v = args[0];
            int32_t st = un(25, &hi.destination, Float(0x3F800000));
            if (st == 0) st = un(25, &lo.destination, Float(signedField ? 0xBF800000 : 0));
            if (st == 0) st = un(25, &scale.destination, Float(kScale[code - 234]));
            const uint32_t fields = halves ? 2 : 4;
            const uint32_t bits = halves ? 16 : 8;
            const uint32_t fieldMask = halves ? 0xFFFF : 0xFF;
            CodegenValue px = Only(p.destination, 0);
            if (st == 0) st = bin(62, &px, v, Uint(fieldMask));
            CodegenValue qx = Only(q.destination, 0);
            for (uint32_t k = 1; k < fields && st == 0; ++k) {
                st = bin(62, &qx, v, Uint(fieldMask << (bits * k)));
                CodegenValue pk = Only(p.destination, k);
                if (st == 0) st = bin(61, &pk, Replicated(q.source, 0), Uint(bits * k));
            }
            if (signedField) {
                const uint32_t k = halves ? 16 : 24;
                if (st == 0) st = bin(60, &p.destination, p.source, Uint(k));
                if (st == 0) st = un(25, &s.destination, p.source);
                if (st == 0) st = bin(61, &s.destination, s.source, Int(k));
                if (st == 0) st = un(14, &f.destination, s.source);
            } else if (st == 0) {
                st = un(15, &f.destination, p.source);
            }
            if (st == 0) st = bin(35, &f.destination, f.source, scale.source);
            if (st == 0) st = call(96, result, {f.source, lo.source, hi.source});
            return st;
        }
        case 238: {  // packHalf2x16
            if (n < 1) return 3;
            ExpansionTemporary a, b, c;
            for (ExpansionTemporary* t : {&a, &b, &c})
                if (int32_t st = temp(t, kCodegenUnsigned, 2)) return st;
            CodegenValue axy = a.destination;
            axy.enables[2] = axy.enables[3] = false;
            int32_t st = EmitSimple(78, &axy, &a.desc, {{&args[0], &d[1]}});
            if (st == 0) st = bin(62, &a.destination, a.source, Uint(0xFFFF));
            CodegenValue bx = Only(b.destination, 0), cx = Only(c.destination, 0);
            if (st == 0) st = un(25, &bx, Replicated(a.source, 0));
            if (st == 0) st = bin(60, &cx, Replicated(a.source, 1), Uint(16));
            if (st == 0)
                st = bin(63, result, Replicated(b.source, 0), Replicated(c.source, 0));
            return st;
        }
        case 239: {  // unpackHalf2x16
            if (n < 1) return 3;
            ExpansionTemporary a, b;
            for (ExpansionTemporary* t : {&a, &b})
                if (int32_t st = temp(t, kCodegenUnsigned, 2)) return st;
            CodegenValue ax = Only(a.destination, 0), ay = Only(a.destination, 1),
                         bx = Only(b.destination, 0);
            int32_t st = bin(62, &ax, args[0], Uint(0xFFFF));
            if (st == 0) st = bin(62, &bx, args[0], Uint(0xFFFF0000));
            if (st == 0) st = bin(61, &ay, Replicated(b.source, 0), Uint(16));
            if (st == 0) st = EmitSimple(81, result, &d[0], {{&a.source, &a.desc}});
            return st;
        }
        case 242:
        case 243:
        case 244:
        case 245: {
            const bool carry = code <= 243;
            if (n < (carry ? 3u : 4u)) return 3;
            ExpansionTemporary t0, t1;
            if (carry) {
                if (int32_t st =
                        t0.Declare(resources_, d[0].descriptor, nullptr, result->componentCount))
                    return st;
            } else if (int32_t st = t0.Declare(resources_, d[3].descriptor, nullptr,
                                               args[2].componentCount)) {
                return st;
            }
            const ILOperandDesc& second = carry ? d[3] : d[4];
            if (int32_t st = t1.Declare(resources_, second.descriptor, nullptr,
                                        args[carry ? 2 : 3].componentCount))
                return st;
            PendingInstruction p;
            p.opcode = code == 242 ? 96 : code == 243 ? 97 : code == 244 ? 95 : 87;
            p.destinations.Set(0, t0.destination);
            p.destinationDescs.Set(0, t0.desc);
            p.destinations.Set(1, t1.destination);
            p.destinationDescs.Set(1, t1.desc);
            p.sources.Set(0, args[0]);
            p.sourceDescs.Set(0, d[1]);
            p.sources.Set(1, args[1]);
            p.sourceDescs.Set(1, d[2]);
            int32_t st = EmitPendingInstructions(&p, 2, 2);
            if (carry) {
                if (st == 0) st = EmitUnaryOperation(25, result, &t0.source);
                if (st == 0) st = EmitUnaryOperation(25, &args[2], &t1.source);
            } else {
                if (st == 0) st = EmitUnaryOperation(25, &args[2], &t0.source);
                if (st == 0) st = EmitUnaryOperation(25, &args[3], &t1.source);
            }
            return st;
        }
        case 246:
        case 247: {
            // The IL's field width is taken modulo 32, so a field of 32 bits
            // would extract nothing and insert nothing: that case takes the
            // whole value (extract) or the whole insert (insert).
            const bool insert = code == 247;
            if (n < (insert ? 4u : 3u) || result == nullptr) return 3;
            ExpansionTemporary field;
            if (int32_t st = field.Declare(resources_, d[0].descriptor, nullptr,
                                           result->componentCount))
                return st;
            int32_t st =
                insert ? EmitSimple(115, &field.destination, &field.desc,
                                    {{&args[3], &d[4]},
                                     {&args[2], &d[3]},
                                     {&args[1], &d[2]},
                                     {&args[0], &d[1]}})
                       : EmitSimple(d[1].descriptor.componentType == kCodegenInt ? 110 : 109,
                                    &field.destination, &field.desc,
                                    {{&args[2], &d[3]}, {&args[1], &d[2]}, {&args[0], &d[1]}});
            const CodegenValue whole = Int(32);
            ILOperandDesc wd;
            if (st == 0) st = resources_->MakeSourceOperand(whole, &wd);
            const uint32_t bits = insert ? 3 : 2;
            const uint32_t all = insert ? 1 : 0;
            if (st == 0)
                st = EmitSimple(5, result, &d[0],
                                {{&args[bits], &d[bits + 1]},
                                 {&whole, &wd},
                                 {&args[all], &d[all + 1]},
                                 {&field.source, &field.desc}},
                                2);
            return st;
        }
        case 251: {  // findMSB
            if (n < 1 || result == nullptr) return 3;
            ExpansionTemporary t0, t1;
            for (ExpansionTemporary* t : {&t0, &t1})
                if (int32_t st =
                        t->Declare(resources_, d[0].descriptor, nullptr, result->componentCount))
                    return st;
            int32_t st = EmitSimple(d[1].descriptor.componentType == kCodegenInt ? 100 : 98,
                                    &t0.destination, &t0.desc, {{&args[0], &d[1]}});
            const CodegenValue thirtyOne = Uint(31);
            ILOperandDesc td;
            resources_->MakeSourceOperand(thirtyOne, &td);
            if (st == 0) {
                PendingInstruction p;
                p.opcode = 82;
                p.destinations.Set(0, t1.destination);
                p.destinationDescs.Set(0, t1.desc);
                p.sources.Set(0, thirtyOne);
                p.sourceDescs.Set(0, td);
                p.sources.Set(1, t0.source);
                p.sourceDescs.Set(1, t0.desc);
                p.sourceFlags[1].negate = true;
                st = EmitPendingInstructions(&p, 2, 1);
            }
            const CodegenValue minusOne = Int(0xFFFFFFFF);
            ILOperandDesc md;
            resources_->MakeSourceOperand(minusOne, &md);
            if (st == 0)
                st = EmitSimple(5, result, &d[0],
                                {{&t0.source, &t0.desc},
                                 {&minusOne, &md},
                                 {&t0.source, &t0.desc},
                                 {&t1.source, &t1.desc}},
                                2);
            return st;
        }
        default:
            return 8;
    }
}
