#!/usr/bin/env python3
"""Makes the small SINEX fixtures of tests/sinex (run from any folder; no numpy).

Good files: one solution of two stations written as L COVA, U CORR and L INFO;
station coordinates between EOP and troposphere parameters (COVA and INFO);
two solutions of one site; a station with velocities; a constrained solution
with its a-priori block. bad/: one fault each, the rest as the good file.
"""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
HEADER = "%=SNX 2.02 TST 25:100:00000 TST 25:100:00000 25:100:86370 P {n:05d} 2 S"


def gram(rows):
    """A A^T + small diagonal: symmetric positive definite."""
    n = len(rows)
    c = [[sum(rows[i][k] * rows[j][k] for k in range(len(rows[0]))) for j in range(n)] for i in range(n)]
    for i in range(n):
        c[i][i] += 1e-7
    return c


def inverse(a):
    n = len(a)
    m = [row[:] + [1.0 if i == j else 0.0 for j in range(n)] for i, row in enumerate(a)]
    for col in range(n):
        piv = max(range(col, n), key=lambda r: abs(m[r][col]))
        m[col], m[piv] = m[piv], m[col]
        p = m[col][col]
        m[col] = [v / p for v in m[col]]
        for r in range(n):
            if r != col:
                f = m[r][col]
                m[r] = [a - f * b for a, b in zip(m[r], m[col])]
    return [row[n:] for row in m]


def fmt(v):
    return "%21.14E" % v


def estimate_lines(params, title="SOLUTION/ESTIMATE"):
    out = ["+" + title, "*INDEX TYPE__ CODE PT SOLN _REF_EPOCH__ UNIT S __ESTIMATED VALUE____ _STD_DEV___"]
    for i, p in enumerate(params, 1):
        typ, code, pt, soln, epoch, unit, value, sigma = p
        out.append(" %5d %-6s %-4s %2s %4s %12s %-4s %1d %21s %11s" %
                   (i, typ, code, pt, soln, epoch, unit, 2, fmt(value), "%11.5E" % sigma))
    out.append("-" + title)
    return out


def matrix_lines(c, title, triangle, form):
    n = len(c)
    out = ["+%s %s %s" % (title, triangle, form)]
    for r in range(n):
        cols = range(r + 1) if triangle == "L" else range(r, n)
        cols = list(cols)
        for k in range(0, len(cols), 3):
            chunk = cols[k:k + 3]
            out.append(" %5d %5d " % (r + 1, chunk[0] + 1) + " ".join(fmt(c[r][j]) for j in chunk))
    out.append("-%s %s %s" % (title, triangle, form))
    return out


def as_form(c, form):
    n = len(c)
    if form == "COVA":
        return c
    if form == "INFO":
        return inverse(c)
    s = [math.sqrt(c[i][i]) for i in range(n)]
    return [[s[i] if i == j else c[i][j] / (s[i] * s[j]) for j in range(n)] for i in range(n)]


def sinex(params, cov, triangle="L", form="COVA", extra=()):
    lines = [HEADER.format(n=len(params)), "*comment line", "+SOLUTION/STATISTICS",
             " VARIANCE FACTOR                 1.000000000000000", "-SOLUTION/STATISTICS"]
    lines += list(extra)
    lines += estimate_lines(params)
    lines += matrix_lines(as_form(cov, form), "SOLUTION/MATRIX_ESTIMATE", triangle, form)
    lines.append("%ENDSNX")
    return lines


def write(name, lines):
    with open(os.path.join(HERE, name), "w") as f:
        f.write("\n".join(lines) + "\n")


EP = "25:100:43200"
STATIONS = {"AAAA": (-4467103.4617, 2683039.4990, -3666948.4781),
            "BBBB": (-4460997.2249, 2682557.1040, -3674442.3614)}


def station_params(code, soln="1", epoch=EP):
    x = STATIONS[code]
    return [("STA" + a, code, "A", soln, epoch, "m", x[k], 0.002) for k, a in enumerate("XYZ")]


# One solution of two stations, three matrix forms.
two = station_params("AAAA") + station_params("BBBB")
cov2 = gram([[1e-3 * math.sin(1.0 + i * 7 + k * 3) for k in range(8)] for i in range(6)])
write("cova_lower.snx", sinex(two, cov2, "L", "COVA"))
write("corr_upper.snx", sinex(two, cov2, "U", "CORR"))
write("info_lower.snx", sinex(two, cov2, "L", "INFO"))

# Station coordinates among other parameter types (EOPs, troposphere).
other = lambda typ, unit: (typ, "----", "--", "----", EP, unit, 0.1, 0.001)
mixed = ([other("XPO", "mas")] + station_params("AAAA")[:2] + [("TROTOT", "AAAA", "A", "1", EP, "m", 2.4, 0.003)]
         + station_params("AAAA")[2:] + [other("YPO", "mas"), other("UT", "ms")] + station_params("BBBB"))
covm = gram([[1e-3 * math.cos(0.3 + i * 5 + k * 2) for k in range(12)] for i in range(len(mixed))])
# Fortran D exponents, as older writers put them.
write("mixed_cova.snx", [l.replace("E+", "D+").replace("E-", "D-") if l.startswith(" ") else l
                         for l in sinex(mixed, covm, "L", "COVA")])
write("mixed_info.snx", sinex(mixed, covm, "U", "INFO"))

# Two solutions of one site (a break in its series), one of another site.
sol = station_params("AAAA", "0001") + station_params("AAAA", "0002") + station_params("BBBB", "0001")
write("two_solutions.snx", sinex(sol, gram([[1e-3 * math.sin(2.0 + i * 3 + k) for k in range(10)] for i in range(9)])))

# Velocities: sigma_x 2 mm, sigma_vx 0.5 mm/y, correlation 0.5 between X and VX, at 2010.0.
vx = (0.01, -0.02, 0.005)
vel = station_params("AAAA", "1", "10:001:00000") + [
    ("VEL" + a, "AAAA", "A", "1", "10:001:00000", "m/y", vx[k], 0.0005) for k, a in enumerate("XYZ")]
cv = [[0.0] * 6 for _ in range(6)]
for k in range(3):
    cv[k][k] = 4e-6
    cv[3 + k][3 + k] = 2.5e-7
cv[0][3] = cv[3][0] = 0.5 * 0.002 * 0.0005
write("velocity.snx", sinex(vel, cv))
# The same without reference epochs: SOLUTION/EPOCHS gives the mean epoch.
vel0 = [(t, c, p, s, "00:000:00000", u, v, sg) for (t, c, p, s, e, u, v, sg) in vel]
write("velocity_epochs.snx", sinex(vel0, cv, extra=[
    "+SOLUTION/EPOCHS", "*CODE PT SOLN T _DATA_START_ __DATA_END__ _MEAN_EPOCH_",
    " AAAA  A    1 P 09:365:43200 10:001:43200 10:001:00000", "-SOLUTION/EPOCHS"]))

# The station with velocities, its frame named only in the descriptive text
# (FILE/REFERENCE, FILE/COMMENT), as real files do: an import into another
# frame asks for --from and names these as a hint.
write("frame_named.snx", sinex(vel, cv, extra=[
    "+FILE/REFERENCE",
    " DESCRIPTION        Weekly combination, GPS week 2196, aligned to IGS14",
    " OUTPUT             Station coordinates in the ITRF 2014",
    "-FILE/REFERENCE",
    "+FILE/COMMENT",
    " Same as IGS14; ETRF2000 by the EUREF Helmert parameters; IGS 2196",
    "-FILE/COMMENT"]))

# Constrained: C_est = 1e-6 I, C_apr = 4e-6 I around x_apr = x_est - 0.01 m:
# C_free = (1e6 - 2.5e5)^-1 = 1.333...e-6, x_free = x_apr + (4/3) * 0.01.
one = station_params("AAAA")
apr = [(t, c, p, s, e, u, v - 0.01, 0.002) for (t, c, p, s, e, u, v, _) in one]
eye = lambda v: [[v if i == j else 0.0 for j in range(3)] for i in range(3)]
lines = sinex(one, eye(1e-6))
lines[-1:-1] = (estimate_lines(apr, "SOLUTION/APRIORI")
                + matrix_lines(eye(4e-6), "SOLUTION/MATRIX_APRIORI", "L", "COVA"))
write("constrained.snx", lines)

# The constraints are all the information (C_est = C_apr): nothing is left
# when they are removed.
lines = sinex(one, eye(4e-6))
lines[-1:-1] = (estimate_lines(apr, "SOLUTION/APRIORI")
                + matrix_lines(eye(4e-6), "SOLUTION/MATRIX_APRIORI", "L", "COVA"))
write(os.path.join("bad", "constraints_carry_datum.snx"), lines)

# Bad inputs: the good two-station file with one fault.
good = sinex(two, cov2, "L", "COVA")


def bad(name, lines):
    write(os.path.join("bad", name), lines)


def replaced(lines, old, new, count=1):
    text = "\n".join(lines)
    assert old in text, old
    return text.replace(old, new, count).split("\n")


bad("not_sinex.snx", ["This is a report, not a solution."] + good[1:])
est_end = good.index("-SOLUTION/ESTIMATE")
bad("truncated_block.snx", good[:est_end - 2])
bad("no_trailer.snx", good[:-1])
bad("index_outside.snx", good[:-2] + ["     7     1 " + fmt(1e-6)] + good[-2:])
bad("duplicate_index.snx", replaced(good, "     2 STAY", "     1 STAY"))
bad("duplicate_element.snx", good[:-2] + ["     2     1 " + fmt(1e-6)] + good[-2:])
bad("without_staz.snx", replaced(good, " STAZ   BBBB", " STAH   BBBB"))
bad("bad_number.snx", replaced(good, fmt(two[4][6]), "   -0.44609972249E+0X"))
npd = [row[:] for row in cov2]
npd[0][1] = npd[1][0] = 2.0 * math.sqrt(npd[0][0] * npd[1][1])
bad("not_positive_definite.snx", sinex(two, npd))
bad("bad_epoch.snx", replaced(good, "25:100:43200", "25-100-43200"))
bad("unclosed_block.snx", replaced(good, "-SOLUTION/ESTIMATE", "+SOLUTION/APRIORI"))
