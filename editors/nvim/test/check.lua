-- Run by ./run inside Neovim, in a copy of the examples with a faulty program: opens it,
-- waits for the server's diagnostics and holds them against kelm -E's lines, then asks for
-- a hover and a definition. Ends Neovim with status 0 when every check holds.

local failures = {}
local function check(ok, what)
  io.stdout:write((ok and 'ok   ' or 'FAIL ') .. what .. '\n')
  if not ok then
    table.insert(failures, what)
  end
end

local function finish()
  io.stdout:write(#failures == 0 and 'all checks hold\n' or (#failures .. ' checks failed\n'))
  vim.cmd(#failures == 0 and 'qall!' or 'cquit 1')
end

local ok, err = pcall(function()
  -- kelm -E's errors for the program, as the manual says the server reports them
  local expected = {}
  for _, line in ipairs(vim.fn.readfile('expected')) do
    local file, lnum, col, severity, text = line:match('^([^:]+):(%d+):(%d+): (%a+): (.*)$')
    if file then
      table.insert(expected, { file = file, lnum = tonumber(lnum) - 1, col = tonumber(col) - 1, severity = severity, text = text })
    end
  end

  vim.cmd('edit FAULTY.ASM')
  -- BROKEN.INC is never opened: its error still comes to it
  local buf = vim.api.nvim_get_current_buf()
  check(vim.bo[buf].filetype == 'kelm', 'FAULTY.ASM has the file type kelm (' .. vim.bo[buf].filetype .. ')')

  local function diagnostics_of(name)
    local b = vim.fn.bufnr(name)
    return b == -1 and {} or vim.diagnostic.get(b)
  end
  -- each of kelm -E's errors is one diagnostic of the file it is in, with the same line,
  -- column and text, source kelm and the message as its code
  local function matching(want)
    return vim.tbl_filter(function(d)
      local lsp = (d.user_data or {}).lsp or {}
      return d.lnum == want.lnum and d.col == want.col and d.message == want.text
        and d.severity == vim.diagnostic.severity.ERROR and d.source == 'kelm' and lsp.code == want.text
    end, diagnostics_of(want.file))
  end
  local function holds(file, want)
    local found = matching(want)
    check(#found == 1, string.format('%s:%d:%d %s is one diagnostic there', file, want.lnum + 1, want.col + 1, want.text))
    return found[1]
  end
  -- the server publishes each file on its own: wait for all of them
  local arrived = vim.wait(20000, function()
    for _, want in ipairs(expected) do
      if #matching(want) == 0 then
        return false
      end
    end
    return #expected > 0
  end, 50)
  check(arrived, 'the diagnostics arrive')
  local clients = vim.lsp.buf_get_clients(buf)
  check(vim.tbl_count(clients) == 1, 'one kelmls client is attached to the buffer')
  local expansion
  for _, want in ipairs(expected) do
    local d = holds(want.file, want)
    if want.file == 'FAULTY.ASM' and want.lnum == 3 then
      expansion = d
    end
  end
  check(#expected == 4, #expected .. ' errors from kelm -E')
  local counts = {}
  for _, want in ipairs(expected) do
    counts[want.file] = (counts[want.file] or 0) + 1
  end
  for file, n in pairs(counts) do
    check(#diagnostics_of(file) == n, string.format('%s has %d diagnostics, no others', file, n))
  end
  -- the macro expansion's note, as related information at the body line that failed
  local related = expansion and ((expansion.user_data or {}).lsp or {}).relatedInformation or {}
  local note = related[1] or { location = { range = { start = {} } } }
  check(#related == 1 and note.location.uri:match('/CONSOLE%.INC$') and note.location.range.start.line == 6
    and note.message:match('^in expansion of macro PRINT, body line 2: '),
    'the expansion error has the note at CONSOLE.INC line 7: ' .. vim.inspect(related):gsub('%s+', ' '))

  -- the highlighting of syntax/kelm.vim: [line, column, group]
  local syntax = {
    { 1, 1, 'kelmComment' },
    { 2, 9, 'kelmDirective' },
    { 4, 1, 'kelmLabel' },
    { 4, 21, 'kelmNumber' },
    { 7, 12, 'kelmNumber' },
    { 8, 12, 'kelmString' },
    { 9, 9, 'kelmDirective' },
  }
  for _, s in ipairs(syntax) do
    local group = vim.fn.synIDattr(vim.fn.synID(s[1], s[2], 1), 'name')
    check(group == s[3], string.format('FAULTY.ASM:%d:%d is %s (%s)', s[1], s[2], s[3], group))
  end

  local uri = vim.uri_from_bufnr(buf)
  local function request(method, line, character)
    local answers = vim.lsp.buf_request_sync(buf, method,
      { textDocument = { uri = uri }, position = { line = line, character = character } }, 10000)
    for _, answer in pairs(answers or {}) do
      if answer.result then
        return answer.result
      end
    end
    return nil
  end

  -- hover on the mnemonic STA (line 5): its profile entry, opcode 16
  local hover = request('textDocument/hover', 4, 9)
  local text = ''
  if hover then
    local lines = vim.lsp.util.convert_input_to_markdown_lines(hover.contents)
    text = table.concat(lines, '\n')
  end
  check(text:find('STA', 1, true) ~= nil and text:find('16H', 1, true) ~= nil and text:find('3 bytes', 1, true) ~= nil, 'hover on STA shows its profile entry: ' .. text:gsub('\n', ' | '))

  -- definition of TEXT (line 4, used as PRINT's argument): the label on line 8
  local def = request('textDocument/definition', 3, 15)
  if def and def.uri == nil and def[1] then
    def = def[1]
  end
  local target = def and (def.uri or def.targetUri)
  local range = def and (def.range or def.targetSelectionRange)
  check(target == uri and range and range.start.line == 7,
    'the definition of TEXT is the label on line 8: ' .. vim.inspect(def):gsub('\n', ' '))
end)
if not ok then
  check(false, 'the test ran to its end: ' .. tostring(err))
end
finish()
