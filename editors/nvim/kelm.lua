-- kelm in Neovim 0.7 and later: the file types of kelm sources and profiles, and the
-- language server kelmls started for them with vim.lsp.start_client and attached to each
-- buffer with vim.lsp.buf_attach_client (0.7 has no vim.lsp.start).
--
--   require('kelm').setup({ cmd = { '/usr/bin/kelmls' }, settings = { warnings = { 'all' } } })
--
-- One server runs per working directory: by default the directory of the nearest INTER.PRO
-- above the file, else the file's own directory.

local M = {}

M.defaults = {
  cmd = { 'kelmls' },
  -- the names the server reads, as initialization options and in
  -- workspace/didChangeConfiguration; workingDirectory defaults to the root found
  settings = {
    workingDirectory = nil,
    profile = '',
    includePaths = {},
    defines = {},
    caseSensitive = false,
    mainSources = {},
    inlayHints = true,
    warnings = {},
  },
  on_attach = nil,
}

local config = vim.deepcopy(M.defaults)
local clients = {} -- root directory -> client id

local function root_of(bufnr)
  local file = vim.api.nvim_buf_get_name(bufnr)
  local dir = vim.fn.fnamemodify(file, ':p:h')
  local profile = vim.fn.findfile('INTER.PRO', dir .. ';')
  if profile ~= '' then
    return vim.fn.fnamemodify(profile, ':p:h')
  end
  return dir
end

local function settings_for(root)
  local s = vim.deepcopy(config.settings)
  s.workingDirectory = s.workingDirectory or root
  return s
end

function M.attach(bufnr)
  local root = root_of(bufnr)
  local id = clients[root]
  if id == nil or vim.lsp.get_client_by_id(id) == nil then
    local settings = settings_for(root)
    id = vim.lsp.start_client({
      name = 'kelmls',
      cmd = config.cmd,
      cmd_cwd = root,
      root_dir = root,
      workspace_folders = { { uri = vim.uri_from_fname(root), name = root } },
      init_options = settings,
      settings = { kelm = settings },
      on_init = function(client)
        client.notify('workspace/didChangeConfiguration', { settings = client.config.settings })
      end,
      on_attach = config.on_attach,
    })
    if id == nil then
      vim.notify('kelm: ' .. config.cmd[1] .. ' did not start', vim.log.levels.ERROR)
      return nil
    end
    clients[root] = id
  end
  vim.lsp.buf_attach_client(bufnr, id)
  return id
end

-- The highlighting, syntax/kelm.vim, lies beside this file (editors/nvim/) or, with this
-- file copied to ~/.config/nvim/lua/, in ~/.config/nvim/syntax/: either way on the
-- runtime path once the folder above lua/ or this file's own folder is on it.
local function add_runtime()
  local dir = debug.getinfo(1, 'S').source:sub(2):match('(.*)/[^/]*$') or '.'
  dir = dir:gsub('/lua$', '')
  if not vim.tbl_contains(vim.opt.runtimepath:get(), dir) then
    vim.opt.runtimepath:append(dir)
  end
end

function M.setup(opts)
  config = vim.tbl_deep_extend('force', vim.deepcopy(M.defaults), opts or {})
  add_runtime()
  -- Neovim 0.7 reads vim.filetype.add only with the Lua file type detection on
  vim.g.do_filetype_lua = 1
  vim.filetype.add({
    extension = { ASM = 'kelm', asm = 'kelm', INC = 'kelm', inc = 'kelm' },
    filename = { ['INTER.PRO'] = 'kelmprofile', ['inter.pro'] = 'kelmprofile' },
  })
  local group = vim.api.nvim_create_augroup('kelm', { clear = true })
  vim.api.nvim_create_autocmd('FileType', {
    group = group,
    pattern = { 'kelm', 'kelmprofile' },
    callback = function(args)
      vim.bo[args.buf].commentstring = '; %s'
      vim.bo[args.buf].comments = ':;'
      M.attach(args.buf)
    end,
  })
end

return M
