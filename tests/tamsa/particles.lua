-- needs: display
-- The table particles with a one-system description whose particles are
-- red squares of the GUI fixture texture.
test_copy(test_data .. "gui/gui.png", test_tmp .. "gui.png")
file.write(test_tmp .. "particles.mml", [[
(particles _ (psystem spark (texture gui.png) (tex_source "1,1,17,17") (max_particles 10)
 (duration 0.5) (direction 0) (emission_rate 100) (min_lifetime 10) (max_lifetime 10)
 (min_start_dir 0) (max_start_dir 0) (min_start_speed 0) (max_start_speed 0)
 (min_end_dir -101) (max_end_dir -101) (min_end_speed -101) (max_end_speed -101)
 (min_start_size 1) (max_start_size 1) (min_end_size -101) (max_end_size -101)
 (min_start_angle 0) (max_start_angle 0) (min_end_angle -101) (max_end_angle -101)
 (min_start_color "255,255,255,255") (max_start_color "255,255,255,255")
 (min_end_color "0,0,0,0") (max_end_color "0,0,0,0")))
]])

video.clear_color(rgba(0.5, 0.5, 0.5, 1))
video.init(128, 128, "particles")

-- Ownership: refused while the engine has the module open.
test_engine_open("particles", test_tmp, 3)
expect_error("particles is owned by the engine", particles.init, test_tmp, 3)
expect_error("particles is owned by the engine", particles.close)
test_engine_close("particles")

expect_error("bad layer", particles.init, test_tmp, 16)
expect_error("bad layer", particles.init, test_tmp, -1)
particles.init(test_tmp, 3)
expect_error("particles already initialized", particles.init, test_tmp, 3)

expect_error("bad pos", particles.spawn, "spark", 5)
expect_error("bad pos", particles.spawn, "spark", rect(0, 0, 1, 1))
expect_error("wrong number of arguments provided to particles.spawn", particles.spawn, "spark")
expect_error("wrong number of arguments provided to particles.spawn", particles.spawn, "spark", vec2(0, 0), 0, 1)
expect_error("wrong number of arguments provided to particles.update", particles.update, 1, 2)

particles.spawn("spark", vec2(64, 64))
particles.spawn("spark", vec2(20, 20), 1.5)
particles.update(1)  -- starts the clock
particles.update(1.1)
particles.draw()
video.present()
local r, g, b = test_pixel(64, 64)
eq(string.format("%d,%d,%d", r, g, b), "255,0,0", "a particle at the spawn point")
r, g, b = test_pixel(100, 100)
eq(string.format("%d,%d,%d", r, g, b), "128,128,128", "none elsewhere")

particles.update()  -- the game clock
particles.close()
particles.close()  -- closing again is harmless
video.close()
