// A small protein written by hand as mmCIF and as mmJSON: two chains of two residues, a zinc with a
// charge, two waters, alternate locations, an anisotropic atom, a disulfide and a metal link, a cis
// peptide, a helix, a two-strand sheet and one assembly.
#pragma once

#include <string_view>

namespace quillmere::bio::test {

// Keep this in step with the mmJSON text below: each loop row here is one index across that text's
// column arrays, and both "?" and "." become null there. Atom ids skip 7 and 11, so an id is not a
// row position; the anisotropic row names id 4, the B alternate of SG, which is the fourth atom.
// Label chains C, D and E hold the zinc and waters, but their author chains are A, A and B, so
// five label chains fall into two author chains. The SG alternates have occupancies 0.60 and 0.40,
// which sum to 1.
inline constexpr std::string_view k_small_mmcif = R"cif(data_1TST
_entry.id 1TST
_struct.title 'A SMALL TEST ENTRY'
_exptl.method 'X-RAY DIFFRACTION'
_struct_keywords.pdbx_keywords HYDROLASE
loop_
_audit_author.name
'Smith, J.H.'
'Jones, A.'
_cell.length_a 40.000
_cell.length_b 50.000
_cell.length_c 60.000
_cell.angle_alpha 90.00
_cell.angle_beta 90.00
_cell.angle_gamma 90.00
_symmetry.space_group_name_H-M 'P 21 21 21'
loop_
_refine.pdbx_refine_id
_refine.ls_d_res_high
_refine.ls_R_factor_R_work
_refine.ls_R_factor_R_free
'X-RAY DIFFRACTION' 1.90 0.180 0.220
loop_
_entity.id
_entity.type
1 polymer
2 polymer
3 non-polymer
4 water
loop_
_entity_poly.entity_id
_entity_poly.type
1 polypeptide(L)
2 polypeptide(L)
loop_
_entity_poly_seq.entity_id
_entity_poly_seq.num
_entity_poly_seq.mon_id
1 1 CYS
1 2 GLY
2 1 CYS
2 2 SER
loop_
_struct_asym.id
_struct_asym.entity_id
A 1
B 2
C 3
D 4
E 4
loop_
_struct_ref.id
_struct_ref.entity_id
_struct_ref.db_name
_struct_ref.db_code
_struct_ref.pdbx_db_accession
1 1 UNP TST_HUMAN P00001
loop_
_struct_ref_seq.ref_id
_struct_ref_seq.seq_align_beg
_struct_ref_seq.seq_align_end
_struct_ref_seq.db_align_beg
_struct_ref_seq.db_align_end
_struct_ref_seq.pdbx_auth_seq_align_beg
_struct_ref_seq.pdbx_auth_seq_align_end
1 1 2 5 6 1 2
loop_
_struct_conf.conf_type_id
_struct_conf.id
_struct_conf.beg_auth_asym_id
_struct_conf.beg_label_comp_id
_struct_conf.beg_auth_seq_id
_struct_conf.end_auth_asym_id
_struct_conf.end_label_comp_id
_struct_conf.end_auth_seq_id
_struct_conf.pdbx_PDB_helix_class
_struct_conf.pdbx_PDB_helix_length
HELX_P HELX_P1 A CYS 1 A GLY 2 1 2
_struct_sheet.id A
loop_
_struct_sheet_range.sheet_id
_struct_sheet_range.id
_struct_sheet_range.beg_auth_asym_id
_struct_sheet_range.beg_label_comp_id
_struct_sheet_range.beg_auth_seq_id
_struct_sheet_range.end_auth_asym_id
_struct_sheet_range.end_label_comp_id
_struct_sheet_range.end_auth_seq_id
A 1 A CYS 1 A GLY 2
A 2 B CYS 1 B SER 2
_struct_sheet_order.sheet_id A
_struct_sheet_order.range_id_1 1
_struct_sheet_order.range_id_2 2
_struct_sheet_order.sense anti-parallel
loop_
_struct_conn.id
_struct_conn.conn_type_id
_struct_conn.ptnr1_auth_asym_id
_struct_conn.ptnr1_label_comp_id
_struct_conn.ptnr1_auth_seq_id
_struct_conn.ptnr1_label_atom_id
_struct_conn.pdbx_ptnr1_label_alt_id
_struct_conn.ptnr1_symmetry
_struct_conn.ptnr2_auth_asym_id
_struct_conn.ptnr2_label_comp_id
_struct_conn.ptnr2_auth_seq_id
_struct_conn.ptnr2_label_atom_id
_struct_conn.pdbx_ptnr2_label_alt_id
_struct_conn.ptnr2_symmetry
_struct_conn.pdbx_dist_value
disulf1 disulf A CYS 1 SG B 1_555 B CYS 1 SG ? 1_555 2.04
metalc1 metalc A GLY 2 O ? 1_555 A ZN 101 ZN ? 1_555 2.10
loop_
_struct_mon_prot_cis.pdbx_id
_struct_mon_prot_cis.label_comp_id
_struct_mon_prot_cis.auth_asym_id
_struct_mon_prot_cis.auth_seq_id
_struct_mon_prot_cis.pdbx_label_comp_id_2
_struct_mon_prot_cis.pdbx_auth_asym_id_2
_struct_mon_prot_cis.pdbx_auth_seq_id_2
_struct_mon_prot_cis.pdbx_PDB_model_num
_struct_mon_prot_cis.pdbx_omega_angle
1 CYS A 1 GLY A 2 1 5.20
_pdbx_struct_assembly.id 1
_pdbx_struct_assembly.details author_defined_assembly
_pdbx_struct_assembly.method_details ?
_pdbx_struct_assembly.oligomeric_details dimeric
_pdbx_struct_assembly.oligomeric_count 2
_pdbx_struct_assembly_gen.assembly_id 1
_pdbx_struct_assembly_gen.oper_expression 1
_pdbx_struct_assembly_gen.asym_id_list A,B,C,D,E
_pdbx_struct_oper_list.id 1
_pdbx_struct_oper_list.type 'identity operation'
_pdbx_struct_oper_list.matrix[1][1] 1.0
_pdbx_struct_oper_list.matrix[1][2] 0.0
_pdbx_struct_oper_list.matrix[1][3] 0.0
_pdbx_struct_oper_list.vector[1] 0.0
_pdbx_struct_oper_list.matrix[2][1] 0.0
_pdbx_struct_oper_list.matrix[2][2] 1.0
_pdbx_struct_oper_list.matrix[2][3] 0.0
_pdbx_struct_oper_list.vector[2] 0.0
_pdbx_struct_oper_list.matrix[3][1] 0.0
_pdbx_struct_oper_list.matrix[3][2] 0.0
_pdbx_struct_oper_list.matrix[3][3] 1.0
_pdbx_struct_oper_list.vector[3] 0.0
loop_
_atom_site.group_PDB
_atom_site.id
_atom_site.type_symbol
_atom_site.label_atom_id
_atom_site.label_alt_id
_atom_site.label_comp_id
_atom_site.label_asym_id
_atom_site.label_entity_id
_atom_site.label_seq_id
_atom_site.pdbx_PDB_ins_code
_atom_site.Cartn_x
_atom_site.Cartn_y
_atom_site.Cartn_z
_atom_site.occupancy
_atom_site.B_iso_or_equiv
_atom_site.pdbx_formal_charge
_atom_site.auth_seq_id
_atom_site.auth_asym_id
_atom_site.pdbx_PDB_model_num
ATOM   1  N  N   . CYS A 1 1 ? 1.000 2.000 3.000 1.00 10.00 ? 1   A 1
ATOM   2  C  CA  . CYS A 1 1 ? 2.000 2.000 3.000 1.00 10.00 ? 1   A 1
ATOM   3  S  SG  A CYS A 1 1 ? 3.000 2.000 3.000 0.60 10.00 ? 1   A 1
ATOM   4  S  SG  B CYS A 1 1 ? 3.500 2.000 3.000 0.40 10.00 ? 1   A 1
ATOM   5  C  CA  . GLY A 1 2 ? 4.000 2.000 3.000 1.00 12.50 ? 2   A 1
ATOM   6  O  O   . GLY A 1 2 ? 4.000 3.000 3.000 1.00 10.00 ? 2   A 1
ATOM   8  C  CA  . CYS B 2 1 ? 5.000 0.000 0.000 1.00 10.00 ? 1   B 1
ATOM   9  S  SG  . CYS B 2 1 ? 5.000 1.000 0.000 1.00 10.00 ? 1   B 1
ATOM   10 C  CA  . SER B 2 2 ? 6.000 0.000 0.000 1.00 10.00 ? 2   B 1
HETATM 12 ZN ZN  . ZN  C 3 . ? 4.000 4.500 3.000 1.00 10.00 2 101 A 1
HETATM 13 O  O   . HOH D 4 . ? 9.000 9.000 9.000 1.00 10.00 ? 201 A 1
HETATM 14 O  O   . HOH E 4 . ? 8.000 8.000 8.000 1.00 10.00 ? 202 B 1
loop_
_atom_site_anisotrop.id
_atom_site_anisotrop.U[1][1]
_atom_site_anisotrop.U[2][2]
_atom_site_anisotrop.U[3][3]
_atom_site_anisotrop.U[1][2]
_atom_site_anisotrop.U[1][3]
_atom_site_anisotrop.U[2][3]
4 0.0100 0.0200 0.0300 0 0 0
)cif";

// The same entry as mmJSON, with the categories the comparison needs.
inline constexpr std::string_view k_small_mmjson = R"json({"data_1TST": {
"entry": {"id": ["1TST"]},
"struct": {"title": ["A SMALL TEST ENTRY"]},
"exptl": {"method": ["X-RAY DIFFRACTION"]},
"struct_keywords": {"pdbx_keywords": ["HYDROLASE"]},
"audit_author": {"name": ["Smith, J.H.", "Jones, A."]},
"cell": {"length_a": [40.0], "length_b": [50.0], "length_c": [60.0], "angle_alpha": [90.0], "angle_beta": [90.0], "angle_gamma": [90.0]},
"symmetry": {"space_group_name_H-M": ["P 21 21 21"]},
"refine": {"pdbx_refine_id": ["X-RAY DIFFRACTION"], "ls_d_res_high": [1.90], "ls_R_factor_R_work": [0.180], "ls_R_factor_R_free": [0.220]},
"entity": {"id": ["1", "2", "3", "4"], "type": ["polymer", "polymer", "non-polymer", "water"]},
"entity_poly": {"entity_id": ["1", "2"], "type": ["polypeptide(L)", "polypeptide(L)"]},
"entity_poly_seq": {"entity_id": ["1", "1", "2", "2"], "num": [1, 2, 1, 2], "mon_id": ["CYS", "GLY", "CYS", "SER"]},
"struct_asym": {"id": ["A", "B", "C", "D", "E"], "entity_id": ["1", "2", "3", "4", "4"]},
"struct_ref": {"id": ["1"], "entity_id": ["1"], "db_name": ["UNP"], "db_code": ["TST_HUMAN"], "pdbx_db_accession": ["P00001"]},
"struct_ref_seq": {"ref_id": ["1"], "seq_align_beg": [1], "seq_align_end": [2], "db_align_beg": [5], "db_align_end": [6], "pdbx_auth_seq_align_beg": ["1"], "pdbx_auth_seq_align_end": ["2"]},
"struct_conf": {"conf_type_id": ["HELX_P"], "id": ["HELX_P1"], "beg_auth_asym_id": ["A"], "beg_label_comp_id": ["CYS"], "beg_auth_seq_id": [1], "end_auth_asym_id": ["A"], "end_label_comp_id": ["GLY"], "end_auth_seq_id": [2], "pdbx_PDB_helix_class": [1], "pdbx_PDB_helix_length": [2]},
"struct_sheet": {"id": ["A"]},
"struct_sheet_range": {"sheet_id": ["A", "A"], "id": ["1", "2"], "beg_auth_asym_id": ["A", "B"], "beg_label_comp_id": ["CYS", "CYS"], "beg_auth_seq_id": [1, 1], "end_auth_asym_id": ["A", "B"], "end_label_comp_id": ["GLY", "SER"], "end_auth_seq_id": [2, 2]},
"struct_sheet_order": {"sheet_id": ["A"], "range_id_1": ["1"], "range_id_2": ["2"], "sense": ["anti-parallel"]},
"struct_conn": {"id": ["disulf1", "metalc1"], "conn_type_id": ["disulf", "metalc"], "ptnr1_auth_asym_id": ["A", "A"], "ptnr1_label_comp_id": ["CYS", "GLY"], "ptnr1_auth_seq_id": ["1", "2"], "ptnr1_label_atom_id": ["SG", "O"], "pdbx_ptnr1_label_alt_id": ["B", null], "ptnr1_symmetry": ["1_555", "1_555"], "ptnr2_auth_asym_id": ["B", "A"], "ptnr2_label_comp_id": ["CYS", "ZN"], "ptnr2_auth_seq_id": ["1", "101"], "ptnr2_label_atom_id": ["SG", "ZN"], "pdbx_ptnr2_label_alt_id": [null, null], "ptnr2_symmetry": ["1_555", "1_555"], "pdbx_dist_value": [2.04, 2.10]},
"struct_mon_prot_cis": {"pdbx_id": ["1"], "label_comp_id": ["CYS"], "auth_asym_id": ["A"], "auth_seq_id": ["1"], "pdbx_label_comp_id_2": ["GLY"], "pdbx_auth_asym_id_2": ["A"], "pdbx_auth_seq_id_2": ["2"], "pdbx_PDB_model_num": [1], "pdbx_omega_angle": [5.20]},
"pdbx_struct_assembly": {"id": ["1"], "details": ["author_defined_assembly"], "method_details": [null], "oligomeric_details": ["dimeric"], "oligomeric_count": [2]},
"pdbx_struct_assembly_gen": {"assembly_id": ["1"], "oper_expression": ["1"], "asym_id_list": ["A,B,C,D,E"]},
"pdbx_struct_oper_list": {"id": ["1"], "type": ["identity operation"], "matrix[1][1]": [1.0], "matrix[1][2]": [0.0], "matrix[1][3]": [0.0], "vector[1]": [0.0], "matrix[2][1]": [0.0], "matrix[2][2]": [1.0], "matrix[2][3]": [0.0], "vector[2]": [0.0], "matrix[3][1]": [0.0], "matrix[3][2]": [0.0], "matrix[3][3]": [1.0], "vector[3]": [0.0]},
"atom_site": {
"group_PDB": ["ATOM", "ATOM", "ATOM", "ATOM", "ATOM", "ATOM", "ATOM", "ATOM", "ATOM", "HETATM", "HETATM", "HETATM"],
"id": [1, 2, 3, 4, 5, 6, 8, 9, 10, 12, 13, 14],
"type_symbol": ["N", "C", "S", "S", "C", "O", "C", "S", "C", "ZN", "O", "O"],
"label_atom_id": ["N", "CA", "SG", "SG", "CA", "O", "CA", "SG", "CA", "ZN", "O", "O"],
"label_alt_id": [null, null, "A", "B", null, null, null, null, null, null, null, null],
"label_comp_id": ["CYS", "CYS", "CYS", "CYS", "GLY", "GLY", "CYS", "CYS", "SER", "ZN", "HOH", "HOH"],
"label_asym_id": ["A", "A", "A", "A", "A", "A", "B", "B", "B", "C", "D", "E"],
"label_entity_id": ["1", "1", "1", "1", "1", "1", "2", "2", "2", "3", "4", "4"],
"label_seq_id": [1, 1, 1, 1, 2, 2, 1, 1, 2, null, null, null],
"pdbx_PDB_ins_code": [null, null, null, null, null, null, null, null, null, null, null, null],
"Cartn_x": [1.000, 2.000, 3.000, 3.500, 4.000, 4.000, 5.000, 5.000, 6.000, 4.000, 9.000, 8.000],
"Cartn_y": [2.000, 2.000, 2.000, 2.000, 2.000, 3.000, 0.000, 1.000, 0.000, 4.500, 9.000, 8.000],
"Cartn_z": [3.000, 3.000, 3.000, 3.000, 3.000, 3.000, 0.000, 0.000, 0.000, 3.000, 9.000, 8.000],
"occupancy": [1.00, 1.00, 0.60, 0.40, 1.00, 1.00, 1.00, 1.00, 1.00, 1.00, 1.00, 1.00],
"B_iso_or_equiv": [10.00, 10.00, 10.00, 10.00, 12.50, 10.00, 10.00, 10.00, 10.00, 10.00, 10.00, 10.00],
"pdbx_formal_charge": [null, null, null, null, null, null, null, null, null, 2, null, null],
"auth_seq_id": ["1", "1", "1", "1", "2", "2", "1", "1", "2", "101", "201", "202"],
"auth_asym_id": ["A", "A", "A", "A", "A", "A", "B", "B", "B", "A", "A", "B"],
"pdbx_PDB_model_num": [1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1]},
"atom_site_anisotrop": {"id": [4], "U[1][1]": [0.0100], "U[2][2]": [0.0200], "U[3][3]": [0.0300], "U[1][2]": [0], "U[1][3]": [0], "U[2][3]": [0]}
}})json";

}  // namespace quillmere::bio::test
