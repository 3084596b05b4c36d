-- The test's Neovim start-up: the init.lua block of the manual's Neovim section, as it
-- stands there, with the server under test in place of 'kelmls'.
local here = debug.getinfo(1, 'S').source:sub(2):match('(.*)/test/init.lua$')
package.path = here .. '/?.lua;' .. package.path

local manual = table.concat(vim.fn.readfile(here .. '/../../docs/manual.md'), '\n')
local first = manual:find('```lua\n-- ~/.config/nvim/init.lua\n', 1, true)
assert(first, 'the manual has no init.lua block')
local body_start = manual:find('\n', first, true) + 1
local body_end = manual:find('\n```', body_start, true)
local block = manual:sub(body_start, body_end)
local server = os.getenv('KELMLS')
local count
block, count = block:gsub("cmd = { 'kelmls' }", function()
  return 'cmd = { ' .. string.format('%q', server) .. ' }'
end)
assert(count == 1, "the manual's block names no cmd = { 'kelmls' }")
assert(load(block, 'manual.md init.lua'))()
