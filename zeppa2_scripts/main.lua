-- The game's main script: registers the states and pushes the first one.
-- Until the drawing modules exist the only state is a placeholder menu that
-- keeps the loop running; "q" (the back key) pops it and ends the game.

local menu = {}

function menu.enter()
  log.info("menu: enter")
end

function menu.update()
  return true
end

function menu.render(t)
  return true
end

function menu.leave()
  log.info(string.format("menu: leave after %.2f s", states.time("menu")))
end

states.register("menu", menu)

function game_init()
  states.push("menu")
end

function game_close()
  log.info("game_close")
end
