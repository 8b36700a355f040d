-- Bodies as arrays of fields: five bodies {x, y, z, vx, vy, vz, mass}
-- moved 150,000 steps, each field updated in place as body[4].
local SOLAR_MASS = (4 * 3.141592653589793 * 3.141592653589793)
local DAYS = 365.24

local function bodies()
  return {
    {0, 0, 0, 0, 0, 0, SOLAR_MASS},
    {4.84143144246472090e+00, -1.16032004402742839e+00, -1.03622044471123109e-01,
     1.66007664274403694e-03 * DAYS, 7.69901118419740425e-03 * DAYS, -6.90460016972063023e-05 * DAYS,
     9.54791938424326609e-04 * SOLAR_MASS},
    {8.34336671824457987e+00, 4.12479856412430479e+00, -4.03523417114321381e-01,
     -2.76742510726862411e-03 * DAYS, 4.99852801234917238e-03 * DAYS, 2.30417297573763929e-05 * DAYS,
     2.85885980666130812e-04 * SOLAR_MASS},
    {1.28943695621391310e+01, -1.51111514016986312e+01, -2.23307578892655734e-01,
     2.96460137564761618e-03 * DAYS, 2.37847173959480950e-03 * DAYS, -2.96589568540237556e-05 * DAYS,
     4.36624404335156298e-05 * SOLAR_MASS},
    {1.53796971148509165e+01, -2.59193146099879641e+01, 1.79258772950371181e-01,
     2.68067772490389322e-03 * DAYS, 1.62824170038242295e-03 * DAYS, -9.51592254519715870e-05 * DAYS,
     5.15138902046611451e-05 * SOLAR_MASS},
  }
end

local function advance(bs, dt)
  local n = #bs
  for i = 1, n do
    local bi = bs[i]
    for j = i + 1, n do
      local bj = bs[j]
      local dx = bi[1] - bj[1]
      local dy = bi[2] - bj[2]
      local dz = bi[3] - bj[3]
      local dist2 = dx * dx + dy * dy + dz * dz
      local mag = dt / (dist2 * math.sqrt(dist2))
      bi[4] = bi[4] - dx * bj[7] * mag
      bi[5] = bi[5] - dy * bj[7] * mag
      bi[6] = bi[6] - dz * bj[7] * mag
      bj[4] = bj[4] + dx * bi[7] * mag
      bj[5] = bj[5] + dy * bi[7] * mag
      bj[6] = bj[6] + dz * bi[7] * mag
    end
  end
  for i = 1, n do
    local bi = bs[i]
    bi[1] = bi[1] + dt * bi[4]
    bi[2] = bi[2] + dt * bi[5]
    bi[3] = bi[3] + dt * bi[6]
  end
end

local function energy(bs)
  local e, n = 0, #bs
  for i = 1, n do
    local bi = bs[i]
    e = e + 0.5 * bi[7] * (bi[4] * bi[4] + bi[5] * bi[5] + bi[6] * bi[6])
    for j = i + 1, n do
      local bj = bs[j]
      local dx = bi[1] - bj[1]
      local dy = bi[2] - bj[2]
      local dz = bi[3] - bj[3]
      e = e - (bi[7] * bj[7]) / math.sqrt(dx * dx + dy * dy + dz * dz)
    end
  end
  return e
end

local bs = bodies()
local px, py, pz = 0, 0, 0
for i = 1, #bs do
  px = px + bs[i][4] * bs[i][7]
  py = py + bs[i][5] * bs[i][7]
  pz = pz + bs[i][6] * bs[i][7]
end
bs[1][4] = -px / SOLAR_MASS
bs[1][5] = -py / SOLAR_MASS
bs[1][6] = -pz / SOLAR_MASS
for i = 1, 150000 do advance(bs, 0.01) end
print(string.format("%d", math.floor(-energy(bs) * 1000000000)))
