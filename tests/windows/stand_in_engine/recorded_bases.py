#!/usr/bin/env python3
"""Writes the stand-in engine's recording base classes from the WebView2 SDK's own header.

    recorded_bases.py WebView2.h OUT.h INTERFACE...

For each named interface (with every interface it derives from) a class `Recorded<INTERFACE>`
implements IUnknown over `standin::Object` and every method of the interface: `add_X` and
`remove_X` keep the handlers of event X, `get_X` answers E_NOTIMPL, and every other method
records its call with its arguments and answers S_OK (or the failure a test asked for). The
stand-in's objects derive from these and override only what a healthy engine must do, so the
header is read at build time and no interface is written out by hand.
"""
import re
import sys


def interfaces(header):
    """name -> (base, [(method, [(type, name)])]) for the C++ declarations of the header."""
    found = {}
    pattern = re.compile(r'MIDL_INTERFACE\("[^"]+"\)\s*(\w+)\s*:\s*public\s+(\w+)\s*\{(.*?)\n    \};', re.S)
    for name, base, body in pattern.findall(header):
        methods = []
        for m in re.finditer(r'virtual\s+(?:/\*.*?\*/\s*)?HRESULT\s+STDMETHODCALLTYPE\s+(\w+)\s*\((.*?)\)\s*=\s*0\s*;', body, re.S):
            params = []
            gives = '[out]' in m.group(2)
            text = ' '.join(re.sub(r'/\*.*?\*/', '', m.group(2), flags=re.S).split())
            if text and text != 'void':
                for p in text.split(','):
                    p = p.strip()
                    pname = re.search(r'(\w+)$', p).group(1)
                    params.append((p[: -len(pname)].strip(), pname))
            methods.append((m.group(1), params, gives))
        found[name] = (base, methods)
    return found


def chain(found, name):
    out = []
    while name in found:
        out.append(name)
        name = found[name][0]
    return out


def method_body(method, params, gives):
    names = [n for _, n in params]
    if method.startswith('add_') and len(params) == 2:
        return f'return addHandler("{method[4:]}", {names[0]}, {names[1]});'
    if method.startswith('remove_') and len(params) == 1:
        return f'return removeHandler("{method[7:]}", {names[0]});'
    described = ' + ", " + '.join(f'describe({n})' for n in names) or 'std::string()'
    if method.startswith('get_') or gives:
        return f'return unanswered("{method}", {described});'
    return f'return called("{method}", {described});'


def main():
    header_path, out_path, *wanted = sys.argv[1:]
    with open(header_path, encoding='utf-8', errors='replace') as f:
        found = interfaces(f.read())
    lines = ['// Written by recorded_bases.py from the SDK header at build time.', '#pragma once',
             '#include "standin_object.h"', '', 'namespace standin {', '']
    for name in wanted:
        names = chain(found, name)
        if not names:
            sys.exit(f'{name} is not declared in {header_path}')
        iids = ' || '.join(f'IsEqualIID(riid, IID_{n})' for n in names)
        lines += [
            f'class Recorded{name} : public {name}, public Object {{',
            ' public:',
            '  using Object::Object;',
            '  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {',
            '    if (!out) return E_POINTER;',
            f'    if (IsEqualIID(riid, IID_IUnknown) || {iids}) {{',
            f'      *out = static_cast<{name}*>(this);',
            '      AddRef();',
            '      return S_OK;',
            '    }',
            '    return queryOther(riid, out);',
            '  }',
            '  ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }',
            '  ULONG STDMETHODCALLTYPE Release() override { return release(); }',
        ]
        seen = set()
        for n in names:
            for method, params, gives in found[n][1]:
                if method in seen:
                    continue
                seen.add(method)
                decl = ', '.join(f'{t} {p}' for t, p in params)
                lines.append(f'  HRESULT STDMETHODCALLTYPE {method}({decl}) override {{ {method_body(method, params, gives)} }}')
        lines += ['};', '']
    lines += ['}  // namespace standin', '']
    with open(out_path, 'w', encoding='utf-8') as f:
        f.write('\n'.join(lines))


if __name__ == '__main__':
    main()
